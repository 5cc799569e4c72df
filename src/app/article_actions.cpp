#include "app/article_actions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/run_framework.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "settings/einstellungen.h"
#include "ui/user_interface.h"

namespace tavrin {
namespace {

std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

// Creates name with text unless it exists; false when it exists.
bool WriteIfNew(const std::string& name, const std::string& text) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw EFileError("Kann Datei nicht anlegen \"" + name + "\": " + std::strerror(errno), errno);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(name.c_str());
      throw EFileError("Schreibfehler in \"" + name + "\": " + std::strerror(err), err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw EFileError("Kann Datei nicht schließen \"" + name + "\": " + std::strerror(errno), errno);
  return true;
}

}  // namespace

bool ArticleActions::Show(const std::string& caption, const std::string& text) {
  return ui_.ShowArticle(caption, text, open_debugger_ ? open_debugger_ : [] {});
}

bool ArticleActions::ExportArticle(const std::string& pattern, TEinstellungen& settings) {
  const std::size_t star = pattern.find('*');
  const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  const std::string text = LinesText(run_.ArticleLines);
  ++run_.Stats.ExportedCount;
  for (long n = 1;; ++n) {
    const std::string name = head + std::to_string(n) + tail;
    if (FileExists(name)) continue;
    if (settings.TestOnly) {
      if (!settings.ShowFoundedPostingsWhenSimulate) return true;
      return Show("Tavrin V" + run_.Version + ": Simulate - Export Artikel unter \"" + name + "\"", text);
    }
    if (WriteIfNew(name, text)) return true;
  }
}

}  // namespace tavrin
