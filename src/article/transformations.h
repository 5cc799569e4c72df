// The fixed repairs and conversions scripts ask for with "Do Convert",
// "Do Repair" and "Do Sort": they work on the article, leave a marker
// field where they say so, and set ArticleChanged when they changed it.
// A marker already in the header makes ConvertQPHeader, ConvertQPBody and
// RepairOEQuotings do nothing, so a posting put back is not converted twice.
#pragma once

#include <string_view>

#include "article/artikel.h"

namespace tavrin {

// Adds the marker line (encoded when it holds 8-bit text) and sets ArticleChanged.
void AddMarkerHeader(TArtikel& article, std::string_view line);
// No entry of Body or Intro holds a byte of 128 or above.
bool BodyIs7Bit(const TArtikel& article);
// -1 for an empty line or one of quote marks only; 0 for an unquoted line;
// otherwise the ">" in the leading run of ">", blanks and tabs.
int QuoteDepth(std::string_view line);

void ConvertQPHeader(TArtikel& article);
void ConvertQPBody(TArtikel& article);
void FixOEBeginBug(TArtikel& article);
void FixOEKillFalseReBug(TArtikel& article);
void RepairOEQuotings(TArtikel& article);
// Moves the fields of the comma-separated names to the top, in list order.
void SortHeader(TArtikel& article, std::string_view names);

}  // namespace tavrin
