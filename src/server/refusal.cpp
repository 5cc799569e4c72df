/*
 * Turns a refusal's kind and its texts into one sentence, in English or in German. What subject
 * and detail hold depends on the kind, so each case uses just the ones that its kind fills. Both
 * methods switch over the same kinds and must be extended together; a refusal that has a cause
 * words it through the same method, so the language stays one.
 */
#include "server/refusal.h"

namespace tavrin {
namespace {

// Quotes inside the text are not escaped; the result is for reading, not for parsing.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string Refusal::English() const {
  switch (kind) {
    case Kind::kNone:
      return {};
    case Kind::kNoSuchGroup:
      return "the store has no group " + subject;
    case Kind::kNoGroupOfNewsgroups:
      return "no group of its Newsgroups field is in the store";
    case Kind::kEmpty:
      return "the posting is empty";
    case Kind::kDuplicate:
      // Without known groups the bracket is left out; with them it reads "(in de.a, de.b)".
      return "Message-ID " + subject + " is already in the store" + (detail.empty() ? "" : " (in " + detail + ")");
    case Kind::kNoSpace:
      return "no space left for it: " + detail;
    case Kind::kBadGroupName:
      return detail;
    case Kind::kServerAnswer:
      return subject + ": the server answered " + Quoted(detail);
    case Kind::kCancelNotCarriedOut:
      return "the server took the cancel of " + subject + " but still has the posting (it does not carry out cancels)";
    case Kind::kOldStays:
      // The empty test must come before front(), which is undefined on an empty vector.
      return "the new text of " + subject + " is stored as " + detail + ", but the old one stays" +
             (cause.empty() ? "" : ": " + cause.front().English());
    case Kind::kOther:
      return detail;
  }
  // Reached only by a value outside the enum, since every kind returns above.
  return detail;
}

std::string Refusal::German() const {
  switch (kind) {
    case Kind::kNone:
      return {};
    case Kind::kNoSuchGroup:
      return "der Store hat keine Gruppe " + subject;
    case Kind::kNoGroupOfNewsgroups:
      return "keine Gruppe seines Newsgroups-Feldes ist im Store";
    case Kind::kEmpty:
      return "das Posting ist leer";
    case Kind::kDuplicate:
      return "die Message-ID " + subject + " ist schon im Store" + (detail.empty() ? "" : " (in " + detail + ")");
    case Kind::kNoSpace:
      return "kein Platz mehr auf dem Datenträger (" + detail + ")";
    case Kind::kBadGroupName:
      // Here detail is left out, as it is in English; the sentence is built from subject and
      // states the rule itself.
      return Quoted(subject) + " ist kein Gruppenname, den der Store annimmt: er darf nicht leer sein, nicht mit "
             "\".\" beginnen und kein \"/\", Leer- oder Steuerzeichen enthalten";
    case Kind::kServerAnswer:
      return "der Server antwortete auf " + subject + " mit " + Quoted(detail);
    case Kind::kCancelNotCarriedOut:
      return "der Server hat den Cancel von " + subject +
             " angenommen, hält das Posting aber noch (er führt Cancels nicht aus)";
    case Kind::kOldStays:
      return "der neue Text von " + subject + " ist als " + detail + " gespeichert, aber der alte bleibt" +
             (cause.empty() ? "" : ": " + cause.front().German());
    case Kind::kOther:
      return detail;
  }
  return detail;
}

}  // namespace tavrin
