// The news server as Tavrin's run sees it: thirteen operations, the same
// names, arguments, results and order of calls whatever stands behind them.
//
// Handles and article numbers are 32-bit signed. Every failing call throws
// ENewsServer, naming the operation, the group or file, and the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "server/refusal.h"

namespace tavrin {

class ENewsServer : public TavrinError {
 public:
  // system_error: the errno behind the failure, 0 when there is none.
  ENewsServer(const std::string& operation, const std::string& target, const std::string& reason,
              int system_error = 0);
  const char* Kind() const noexcept override { return "ENewsServer"; }
  bool EndsRun() const noexcept override { return true; }
  const std::string& Operation() const { return operation_; }
  const std::string& Reason() const { return reason_; }
  int SystemError() const noexcept { return system_error_; }

 private:
  std::string operation_;
  std::string reason_;
  int system_error_ = 0;
};

// A posting by its group and number.
struct PostingLocation {
  std::string group;
  std::int32_t number = 0;
  bool operator==(const PostingLocation&) const = default;
};

// Reads the postings of one group on a thread of its own while the server
// goes on serving the run on another: it reads only what a posting's number
// names, and tells how often stored postings were changed.
class PostingReader {
 public:
  virtual ~PostingReader() = default;
  // The size of the posting's text in bytes; none for a gap.
  virtual std::optional<std::uint64_t> Size(std::int32_t number) const = 0;
  // The posting as NewsArtText gives it.
  virtual std::string Text(std::int32_t number) const = 0;
  // Counts every change to stored postings (an import, a replace, a
  // delete) as it begins and as it ends: a text read while the count stayed
  // the same is what the server holds.
  virtual std::uint64_t Changes() const = 0;
  // True when a posting is never changed in place, only removed (its
  // number is never given again): a text read before a change is then
  // still what the server holds as long as Size() still finds it.
  virtual bool TextsOnlyVanish() const { return false; }
  // The posting's text into text when it has at most max_bytes, in as few
  // system calls as the server allows; room is the caller's, kept from
  // call to call so that nothing of max_bytes is allocated per posting.
  enum class Outcome { kGap, kText, kTooLarge };
  virtual Outcome TextUpTo(std::int32_t number, std::size_t max_bytes, std::string& text,
                           std::vector<char>& /*room*/) const {
    const std::optional<std::uint64_t> size = Size(number);
    if (!size) return Outcome::kGap;
    if (*size > max_bytes) return Outcome::kTooLarge;
    text = Text(number);
    return Outcome::kText;
  }
};

// What taking a run back (--undo) needs of a store beyond the run's
// operations. Only a store that keeps postings at fixed numbers can give
// it (the embedded one).
class UndoableStore {
 public:
  virtual ~UndoableStore() = default;
  // The places that hold a posting under message_id now.
  virtual std::vector<PostingLocation> PlacesOf(const std::string& message_id) = 0;
  // The posting at place as stored, byte for byte; none when it is gone.
  virtual std::optional<std::string> TextAt(const PostingLocation& place) = 0;
  // Puts text back at place, a number the group gave before and that holds
  // nothing now; the highest mark stays. false when place holds a posting
  // or its number was never given.
  virtual bool PutBack(const PostingLocation& place, const std::string& text) = 0;
  // Removes the one posting at place; false when there is none.
  virtual bool Remove(const PostingLocation& place) = 0;
  // Where the last NewsImport or NewsReplace that returned true stored.
  virtual std::vector<PostingLocation> LastStored() const = 0;
};

class NewsServer {
 public:
  virtual ~NewsServer() = default;

  // Number of groups, numbered from 0 in the server's order.
  virtual std::int32_t NewsGrpCount() = 0;
  virtual std::string NewsGrpName(std::int32_t index) = 0;
  virtual std::int32_t NewsGrpOpen(const std::string& name) = 0;
  // Lowest number still present (highest + 1 when the group is empty).
  virtual std::int32_t NewsArtNoMin(std::int32_t handle) = 0;
  // Highest number ever assigned, read afresh on every call.
  virtual std::int32_t NewsArtNoMax(std::int32_t handle) = 0;
  // The whole posting, lines ending in CR LF; empty for a number without a
  // posting (a gap), which is not an error.
  virtual std::string NewsArtText(std::int32_t handle, std::int32_t number) = 0;
  virtual void NewsGrpClose(std::int32_t handle) = 0;
  // Removes every copy of the posting in every group; true when one was removed.
  virtual bool NewsDeleteByMID(const std::string& message_id) = 0;
  // Stores a posting. An empty group means the groups its Newsgroups header
  // names. flag1: store even when the Message-ID is already there. flag2 is
  // reserved. True when stored.
  virtual bool NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) = 0;
  // Puts text in the place of the posting at `current`, whose Message-ID
  // is message_id, and of every other posting the server holds under that
  // ID (a copy kept in another group): the new text is stored in each of
  // their groups, in current.group, and in the groups of its Newsgroups
  // field that the server has; only when that worked do the old ones go,
  // so a failure never loses a posting. Nothing that another Message-ID
  // names is touched. True when the new text was stored.
  virtual bool NewsReplace(const std::string& message_id, const std::string& text,
                           const PostingLocation& current) = 0;
  // Whether group holds a posting under message_id (a copy made before).
  virtual bool NewsGroupHolds(const std::string& group, const std::string& message_id) = 0;
  virtual void ControlAddLog(const std::string& text, std::int32_t level) = 0;
  // Why the last NewsImport or NewsReplace that returned false did not store;
  // empty when the backend does not say.
  virtual Refusal LastRefusal() const { return {}; }
  // Why the last NewsReplace that returned true (the new text is stored)
  // still left the old posting on the server (a cancel it refused or does
  // not carry out); empty when the old one went.
  virtual Refusal LastPartialFailure() const { return {}; }
  // Whether reading a posting again out of the walk's order costs what
  // reading it in order does (a news server's read-ahead would be lost).
  virtual bool RereadsCheaply() const { return true; }
  // A reader of the open group that may run beside this server on another
  // thread; none where the server cannot allow that (a connection serves
  // one request at a time).
  virtual std::unique_ptr<PostingReader> ConcurrentReader(std::int32_t /*handle*/) { return nullptr; }
  // The operations an undo needs; none where the server cannot give them.
  virtual UndoableStore* Undoable() { return nullptr; }
  // Folders, each ending with "/".
  virtual std::string ControlGetGroupsPath() = 0;
  virtual std::string ControlGetMailsPath() = 0;
  virtual std::string ControlGetPath() = 0;
};

// The backend a URL names: a plain path or "store:PATH" is the embedded
// store; an empty URL means default_store; nntp://[user[:password]@]host[:port]
// is a news server reached over NNTP, whose local state (group state files)
// lives in nntp_state_folder. Any other scheme is an error. The error for a
// malformed nntp URL never repeats it (it may hold a password).
struct NntpChoices {
  std::string state_folder;
  bool verbose = false;  // the log also to standard error
};
std::unique_ptr<NewsServer> OpenNewsServer(const std::string& url, const std::string& default_store,
                                           const NntpChoices& nntp = {});
// The server a URL names as a record may keep it: the store's folder, or a
// news server's URL without its password.
std::string ServerName(const std::string& url, const std::string& default_store);
// What is wrong with a server URL before anything is opened: an unknown
// scheme, a malformed nntp URL, an empty store: path, or a value that looks
// like a mistyped URL ("nntp//host", "nntp:/host") rather than a folder.
// nullopt when OpenNewsServer can take it. Never repeats a password.
std::optional<std::string> ServerUrlProblem(const std::string& url);

}  // namespace tavrin
