// The posting whose actions had begun when the run last ended, kept in a
// small file in the home (<home>/<program>.redo) so that the next run can
// finish it before anything else.
//
// Why first: a posting copied into another group under its own Message-ID
// and killed before its replace (or in the middle of it) leaves the copy
// beside the unchanged original. Walked in its group's order, the next run
// may meet the copy first, take the Message-ID as seen and pass the
// original: its change would never be made, and an interrupted replace
// would leave old and new versions side by side for good. Run first, the
// original finds its copy done and its replace removes every old version.
//
// The file is written before the first store action of a posting (once per
// posting) as a temporary file exchanged with the old one, without a sync
// of its own: a killed process leaves either entry whole. A crash of the
// machine can lose the newest entry (it then reads as none); what the
// store had synced of that posting's actions stays, and the walk takes the
// posting up again from the stored position.
// It is removed when a run ends with its positions stored; an entry the
// stored position has passed is done and ignored.
//
// The entry also holds the posting's text as it was read and how many
// effects of its script (actions on the store, exports, programs) were
// done, rewritten after each: a run killed after a replace (the old number
// gone, the new version marked as re-imported) runs the script once more
// over that text and skips the effects done, so that what came after the
// kill is done and nothing before it twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

struct PostingInHandEntry {
  std::string group;
  std::int32_t number = 0;
  std::string message_id;
  std::int32_t effects_done = 0;
  std::string text = {};  // empty in an entry of an older version, or from a news server
  bool operator==(const PostingInHandEntry&) const = default;
};

class PostingInHand {
 public:
  explicit PostingInHand(std::string path) : path_(std::move(path)) {}

  // Records the posting unless it is the one recorded last. Throws
  // EFileError when the file cannot be written.
  void Note(const PostingInHandEntry& entry);
  // The entry of the file; none when there is no file or it is not one of
  // ours (a file cut short, edited by hand).
  std::optional<PostingInHandEntry> Read() const;
  // Removes the file; a missing file is fine.
  void Clear();

 private:
  std::string path_;
  std::optional<PostingInHandEntry> noted_;
};

}  // namespace tavrin
