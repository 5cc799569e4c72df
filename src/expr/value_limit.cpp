/*
 * Builds the text of the length error, giving the bound in whole MiB: 67108864 >> 20 is 64.
 */
#include "expr/value_limit.h"

namespace tavrin {

EValueTooLong::EValueTooLong(std::string_view what)
    : TavrinError(std::string(what) + ": der Wert würde länger als " + std::to_string(kMaxValueLength >> 20) +
                  " MiB; so lange Texte verarbeitet Tavrin nicht") {}

}  // namespace tavrin
