// tavrin-store: administers the embedded news store.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mbox.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "server/embedded_store.h"
#include "server/store_files.h"

namespace tavrin {
namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;
constexpr std::size_t kBatch = 256;  // postings per hold of the store lock

const char* const kUsageText = R"(Usage: tavrin-store [--store DIR] COMMAND [ARG]...
Administers Tavrin's embedded news store (default DIR: $TAVRIN_HOME/spool, else ./spool).

Commands:
  init                         create the store's folders and files
  add-group NAME...            add groups (numbers start at 1)
  import [--force] [--mbox] GROUP [FILE...]
                               store each FILE (standard input when none) as one
                               posting, or each message of an mbox file; prints the
                               numbers given. GROUP '' files a posting into the groups
                               of its Newsgroups field (printed as "group number").
                               A Message-ID already in the store is refused unless
                               --force is given.
  list                         groups with lowest and highest number and count
  cat GROUP N | cat '<ID>'     print a posting as stored
  delete '<ID>'                delete every copy of the posting with that Message-ID
  log                          print the server log
  add-mail MAILBOX [FILE...]   store waiting mails (standard input when none)
  check [--repair]             compare marks and index with the posting files
)";

struct UsageError {
  std::string message;
};

std::string ReadInput(const std::string& file) {
  if (file == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    return all.str();
  }
  return ReadWholeFile(file);
}

std::string DefaultStore() {
  const char* home = std::getenv("TAVRIN_HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/spool" : "spool";
}

int Import(EmbeddedStore& store, std::vector<std::string> args) {
  bool force = false, mbox = false;
  std::vector<std::string> operands;
  for (auto& arg : args) {
    if (arg == "--force") {
      force = true;
    } else if (arg == "--mbox") {
      mbox = true;
    } else if (arg.rfind("--", 0) == 0) {
      throw UsageError{"import: unknown option " + arg};
    } else {
      operands.push_back(std::move(arg));
    }
  }
  args = std::move(operands);
  if (args.empty()) throw UsageError{"import needs a GROUP ('' for the groups of the Newsgroups field)"};
  const std::string group = args.front();
  std::vector<std::string> files(args.begin() + 1, args.end());
  if (files.empty()) files.push_back("-");
  std::vector<ImportRequest> requests;
  std::vector<std::string> sources;
  int status = kOk;
  const auto flush = [&] {
    const auto outcomes = store.Import(requests);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (!outcomes[i].refused.empty()) {
        std::cerr << "tavrin-store: " << sources[i] << ": not imported: " << outcomes[i].refused << "\n";
        if (outcomes[i].refused.find("already in the store") == std::string::npos) status = kFailed;
      }
      for (const auto& l : outcomes[i].stored) {
        if (group.empty()) std::cout << l.group << " ";
        std::cout << l.number << "\n";
      }
    }
    std::cout << std::flush;
    requests.clear();
    sources.clear();
  };
  for (const auto& file : files) {
    const std::string text = ReadInput(file);
    std::vector<std::string> postings;
    if (mbox) {
      postings = SplitMbox(text);
    } else {
      postings.push_back(text);
    }
    for (std::size_t i = 0; i < postings.size(); ++i) {
      requests.push_back({std::move(postings[i]), group, force});
      sources.push_back(mbox ? file + " #" + std::to_string(i + 1) : file);
      if (requests.size() == kBatch) flush();
    }
  }
  if (!requests.empty()) flush();
  return status;
}

int Cat(EmbeddedStore& store, const std::vector<std::string>& args) {
  std::optional<std::string> text;
  if (args.size() == 1) {
    text = store.CatByMessageId(args[0]);
    if (!text) {
      std::cerr << "tavrin-store: no posting with Message-ID " << args[0] << "\n";
      return kFailed;
    }
  } else if (args.size() == 2) {
    const auto n = PostingNumberOf(args[1]);
    if (!n) throw UsageError{"cat: '" + args[1] + "' is not an article number"};
    text = store.Cat(args[0], *n);
    if (!text) {
      std::cerr << "tavrin-store: " << args[0] << " has no posting " << args[1] << "\n";
      return kFailed;
    }
  } else {
    throw UsageError{"cat needs GROUP N or '<message-id>'"};
  }
  std::cout.write(text->data(), static_cast<std::streamsize>(text->size()));
  return kOk;
}

int Check(EmbeddedStore& store, const std::vector<std::string>& args) {
  const bool repair = args.size() == 1 && args[0] == "--repair";
  if (!args.empty() && !repair) throw UsageError{"check takes only --repair"};
  const CheckReport report = store.Check(repair);
  for (const auto& p : report.problems) std::cout << p << "\n";
  if (report.problems.empty()) {
    std::cout << "store is consistent\n";
    return kOk;
  }
  if (report.repaired) {
    std::cout << "repaired " << report.problems.size() << " problem(s)\n";
    return kOk;
  }
  std::cout << report.problems.size() << " problem(s) found; run check --repair to mend them\n";
  return kFailed;
}

int RunCommand(const std::string& folder, const std::string& command, const std::vector<std::string>& args) {
  if (command == "init") {
    if (!args.empty()) throw UsageError{"init takes no arguments"};
    EmbeddedStore::Init(folder);
    return kOk;
  }
  EmbeddedStore store(folder);
  if (command == "add-group") {
    if (args.empty()) throw UsageError{"add-group needs at least one NAME"};
    for (const auto& name : args) {
      if (!store.AddGroup(name)) std::cerr << "tavrin-store: group " << name << " exists already\n";
    }
    return kOk;
  }
  if (command == "import") return Import(store, args);
  if (command == "list") {
    for (const auto& g : store.List()) {
      std::cout << g.marks.name << " " << g.marks.lowest << " " << g.marks.highest << " " << g.count << "\n";
    }
    return kOk;
  }
  if (command == "cat") return Cat(store, args);
  if (command == "delete") {
    if (args.size() != 1) throw UsageError{"delete needs one '<message-id>'"};
    if (store.NewsDeleteByMID(args[0])) return kOk;
    std::cerr << "tavrin-store: no posting with Message-ID " << args[0] << "\n";
    return kFailed;
  }
  if (command == "log") {
    const std::string log = FileExists(folder + "/log") ? ReadWholeFile(folder + "/log") : "";
    std::cout << log;
    return kOk;
  }
  if (command == "add-mail") {
    if (args.empty()) throw UsageError{"add-mail needs a MAILBOX"};
    std::vector<std::string> files(args.begin() + 1, args.end());
    if (files.empty()) files.push_back("-");
    for (const auto& file : files) std::cout << store.AddMail(args[0], ReadInput(file)) << "\n";
    return kOk;
  }
  if (command == "check") return Check(store, args);
  throw UsageError{"unknown command " + command};
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  using namespace tavrin;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder = DefaultStore();
  try {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsageText;
      return kOk;
    }
    if (!args.empty() && args[0].rfind("--store", 0) == 0) {
      if (args[0].size() > 8 && args[0][7] == '=') {
        folder = args[0].substr(8);
        args.erase(args.begin());
      } else if (args[0] == "--store" && args.size() >= 2) {
        folder = args[1];
        args.erase(args.begin(), args.begin() + 2);
      } else {
        throw UsageError{"--store needs a folder"};
      }
    }
    if (args.empty()) throw UsageError{"no command given"};
    const std::string command = args[0];
    args.erase(args.begin());
    return RunCommand(folder, command, args);
  } catch (const UsageError& e) {
    std::cerr << "tavrin-store: " << e.message << "\nTry 'tavrin-store --help' for more information.\n";
    return kUsage;
  } catch (const TavrinError& e) {
    std::cerr << "tavrin-store: " << Cp1252ToUtf8(e.what()) << "\n";
    return kFailed;
  }
}
