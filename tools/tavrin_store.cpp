// tavrin-store: administers the embedded news store.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
#include "platform/paths.h"
#include "server/posting_text.h"
#include "server/embedded_store.h"
#include "server/store_files.h"

namespace tavrin {
namespace {

// Exit statuses. kFailed is also given when only some of the files, postings or names failed and
// the others were stored; kUsage is kept for a wrong command line.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;
// Import hands postings over in groups of this size: 600 accepted postings make batches of 256,
// 256 and 88.
constexpr std::size_t kBatch = 256;  // postings per hold of the store lock

// The refusals listed under import are decided partly in Import (header, size) and partly by the
// store's answer; a change there needs a change here.
const char* const kUsageText = R"(Usage: tavrin-store [--store DIR] COMMAND [ARG]...
Administers Tavrin's embedded news store. The default DIR is the store
tavrin uses: for an installed program $XDG_DATA_HOME/tavrin/spool (default
~/.local/share/tavrin/spool), in a build tree $TAVRIN_HOME/spool, else ./spool.
"--" ends the options: every word after it is an operand.

Commands:
  init                         create the store's folders and files
  add-group NAME...            add groups (numbers start at 1); names as in
                               news: de.comp.misc (no empty part, no "-" first)
  import [--force] [--mbox] GROUP [FILE...]
                               store each FILE (standard input when none) as one
                               posting, or each message of an mbox file; prints the
                               numbers given. GROUP '' files a posting into the groups
                               of its Newsgroups field (printed as "group number").
                               A Message-ID already in the store, a text without a
                               posting's header (fields with From, Newsgroups,
                               Subject or Message-ID, ended by an empty line), or a
                               posting of more than 16 MiB (what tavrin passes
                               without its script by default), is refused (exit 1)
                               unless --force is given.
  list                         groups with lowest and highest number and count
  cat GROUP N | cat '<ID>'     print a posting as stored
  delete '<ID>' | delete GROUP N
                               delete every copy of the posting with that
                               Message-ID, or the one posting GROUP N
  log                          print the server log
  add-mail MAILBOX [FILE...]   store waiting mails (standard input when none)
  check [--repair]             compare marks and index with the posting files
)";

// Thrown for a wrong command line from any depth and caught in main, which adds the hint to --help
// and returns kUsage.
struct UsageError {
  std::string message;
};

// Import and AddMail catch it per file and go on with the next one; from other commands it reaches
// main and ends the program with kFailed.
struct ReadError {
  std::string message;
};

// The file's bytes ("-": standard input); ReadError in plain words otherwise.
std::string ReadInput(const std::string& file) {
  if (file == "-") {
    std::ostringstream all;
    // Copies raw bytes up to the end of input. Empty input sets the fail bit of the string stream
    // but still gives an empty string, not an error.
    all << std::cin.rdbuf();
    return all.str();
  }
  try {
    auto text = ReadFileIfExists(file);
    // A missing file comes back as an empty optional, not as an exception, so the usual system
    // text is made here. This ReadError passes the handler below, which takes only EFileError.
    if (!text) throw ReadError{file + ": " + std::strerror(ENOENT)};
    return std::move(*text);
  } catch (const EFileError& e) {
    throw ReadError{file + ": " + (e.SystemError() != 0 ? std::strerror(e.SystemError()) : e.what())};
  }
}

// The store tavrin itself uses when no server is named.
std::string DefaultStore() {
  const Environment env = Environment::FromProcess();
  // Without a TAVRIN_HOME value the current folder stands in as the home.
  return DefaultStoreFolder(env, env.tavrin_home.value_or("."));
}

// Takes the options a command accepts out of args; any other "--" word is
// a usage error. Returns the options found.
std::vector<std::string> TakeOptions(const std::string& command, std::vector<std::string>& args,
                                     std::initializer_list<const char*> known) {
  // For "--force g -- --x" the result is {"--force"} and args becomes {"g", "--x"}. Operands keep
  // their order.
  std::vector<std::string> found, operands;
  bool options_end = false;  // after "--" every word is an operand
  for (auto& arg : args) {
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    // rfind with position 0 tests the start of the word only. A lone "-" does not match and stays
    // an operand, which ReadInput takes as standard input.
    if (options_end || arg.rfind("--", 0) != 0) {
      operands.push_back(std::move(arg));
      continue;
    }
    if (std::find_if(known.begin(), known.end(), [&](const char* k) { return arg == k; }) == known.end()) {
      throw UsageError{command + ": unknown option " + arg};
    }
    found.push_back(arg);
  }
  // args is replaced only after the loop. When an unknown option throws, some of its words have
  // already been moved out, so a caller must not go on using it.
  args = std::move(operands);
  return found;
}

bool Has(const std::vector<std::string>& options, const char* option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

void NeedOperands(const std::string& command, const std::vector<std::string>& args, std::size_t min,
                  std::size_t max, const char* what) {
  // Both limits are inclusive. what completes the sentence, as in "log takes no arguments".
  if (args.size() < min || args.size() > max) throw UsageError{command + " takes " + what};
}

// Postings of one input file, with the warnings reading it gave.
std::vector<std::string> PostingsOf(const std::string& file, const std::string& text, bool mbox, int& status) {
  // Without --mbox the whole text is one posting, even when it is empty; the checks in Import
  // decide about it. status is only ever raised to kFailed here, so an earlier failure is kept.
  if (!mbox) return {text};
  std::vector<std::string> postings = SplitMbox(text);
  if (postings.empty()) {
    std::cerr << "tavrin-store: " << file << ": no \"From \" line: not an mbox file, nothing imported\n";
    status = kFailed;
  } else if (HasTextBeforeFirstFrom(text)) {
    std::cerr << "tavrin-store: " << file << ": warning: text before the first \"From \" line was skipped\n";
  }
  return postings;
}

// Reads file after file, sorts out postings without a header or above the size limit, and collects
// the rest until a batch is full. The store then decides about each request, and the numbers it
// gave are printed. A refusal never stops the import; it only sets the exit status.
int Import(EmbeddedStore& store, std::vector<std::string> args) {
  const auto options = TakeOptions("import", args, {"--force", "--mbox"});
  const bool force = Has(options, "--force"), mbox = Has(options, "--mbox");
  if (args.empty()) throw UsageError{"import needs a GROUP ('' for the groups of the Newsgroups field)"};
  const std::string group = args.front();
  std::vector<std::string> files(args.begin() + 1, args.end());
  if (files.empty()) files.push_back("-");
  std::vector<ImportRequest> requests;
  int status = kOk;
  // Outcome i belongs to request i, so requests must stay unchanged until the loop is done. One
  // request can give several stored numbers, since an empty GROUP files a posting into each of its
  // groups; only then is the group's name printed in front.
  const auto flush = [&] {
    const auto outcomes = store.Import(requests);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (!outcomes[i].refused.Empty()) {
        std::cerr << "tavrin-store: " << requests[i].source << ": not imported: " << outcomes[i].refused.English() << "\n";
        status = kFailed;
      }
      for (const auto& l : outcomes[i].stored) {
        if (group.empty()) std::cout << l.group << " ";
        std::cout << l.number << "\n";
      }
    }
    // Makes the numbers of this batch visible before the next one is worked on.
    std::cout << std::flush;
    requests.clear();
  };
  for (const auto& file : files) {
    std::string text;
    try {
      text = ReadInput(file);
    } catch (const ReadError& e) {
      // The other files are still imported; the exit status tells.
      std::cerr << "tavrin-store: " << e.message << ": not imported\n";
      status = kFailed;
      continue;
    }
    std::vector<std::string> postings = PostingsOf(file, text, mbox, status);
    for (std::size_t i = 0; i < postings.size(); ++i) {
      const std::string source = file == "-" ? "standard input" : file;
      // Messages of an mbox file are named by their place in it, counted from 1 and including
      // refused ones: if the second of three is refused, the others are still #1 and #3.
      if (!force && !HasHeaderBlock(postings[i])) {
        std::cerr << "tavrin-store: " << (mbox ? source + " #" + std::to_string(i + 1) : source)
                  << ": not imported: no header (\"Name: value\" fields with From, Newsgroups, Subject or "
                     "Message-ID, ended by an empty line"
                  << (mbox || postings[i].rfind("From ", 0) != 0 ? "" : "; an mbox file needs --mbox")
                  << "; --force imports it)\n";
        status = kFailed;
        continue;
      }
      // Exactly the maximum still passes. The cast avoids comparing a signed with an unsigned
      // number.
      if (!force && postings[i].size() > static_cast<std::size_t>(kDefaultMaxPostingSize)) {
        std::cerr << "tavrin-store: " << (mbox ? source + " #" + std::to_string(i + 1) : source)
                  << ": not imported: " << postings[i].size() << " bytes, more than " << kDefaultMaxPostingSize
                  << " (tavrin would pass it without its script; --force imports it)\n";
        status = kFailed;
        continue;
      }
      // The text is moved into the request, so every check that reads postings[i] has to come
      // before this line.
      requests.push_back({std::move(postings[i]), group, force, mbox ? source + " #" + std::to_string(i + 1) : source});
      // Testing for equality is enough because flush empties the list and one request is added at
      // a time.
      if (requests.size() == kBatch) flush();
    }
  }
  // Stores the last, partly filled batch.
  if (!requests.empty()) flush();
  return status;
}

int Cat(EmbeddedStore& store, const std::vector<std::string>& args) {
  NeedOperands("cat", args, 1, 2, "GROUP N or '<message-id>'");
  std::optional<std::string> text;
  // One operand is a Message-ID, two are a group and a number. A word that is no number is a usage
  // error (2), a posting that does not exist a failure (1).
  if (args.size() == 1) {
    text = store.CatByMessageId(args[0]);
    if (!text) {
      std::cerr << "tavrin-store: no posting with Message-ID " << args[0] << "\n";
      return kFailed;
    }
  } else {
    const auto n = PostingNumberOf(args[1]);
    if (!n) throw UsageError{"cat: '" + args[1] + "' is not an article number"};
    text = store.Cat(args[0], *n);
    if (!text) {
      std::cerr << "tavrin-store: " << args[0] << " has no posting " << args[1] << "\n";
      return kFailed;
    }
  }
  // Written by length and without an added line end, so zero bytes and CR LF come out just as
  // stored.
  std::cout.write(text->data(), static_cast<std::streamsize>(text->size()));
  return kOk;
}

int Check(EmbeddedStore& store, std::vector<std::string> args) {
  const bool repair = Has(TakeOptions("check", args, {"--repair"}), "--repair");
  NeedOperands("check", args, 0, 0, "no arguments but --repair");
  const CheckReport report = store.Check(repair);
  for (const auto& p : report.problems) std::cout << p << "\n";
  if (report.problems.empty()) {
    std::cout << "store is consistent\n";
    return kOk;
  }
  // After a repair the problems are still listed above, but the exit status is 0; found and left
  // alone they give 1.
  if (report.repaired) {
    std::cout << "repaired " << report.problems.size() << " problem(s)\n";
    return kOk;
  }
  std::cout << report.problems.size() << " problem(s) found; run check --repair to mend them\n";
  return kFailed;
}

int AddGroups(EmbeddedStore& store, const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"add-group needs at least one NAME"};
  int status = kOk;
  for (const auto& name : args) {
    try {
      // A group that exists already gets a notice but does not count as a failure, so the command
      // can be repeated. A name the store rejects sets kFailed, and the remaining names are still
      // tried.
      if (!store.AddGroup(name)) std::cerr << "tavrin-store: group " << name << " exists already\n";
    } catch (const ENewsServer& e) {
      std::cerr << "tavrin-store: " << e.what() << "\n";
      status = kFailed;
    }
  }
  return status;
}

int AddMail(EmbeddedStore& store, const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"add-mail needs a MAILBOX"};
  // Compared without regard to case, so "Mail.Out" is refused too, before any file is read.
  if (EqualsIgnoringAsciiCase(args[0], "mail.out")) {
    throw UsageError{"add-mail: mail.out holds outgoing mail, not waiting mail; name another MAILBOX"};
  }
  std::vector<std::string> files(args.begin() + 1, args.end());
  if (files.empty()) files.push_back("-");
  int status = kOk;
  for (const auto& file : files) {
    try {
      // The file is read completely before AddMail is called; a read that fails stores nothing and
      // prints no result for that file.
      std::cout << store.AddMail(args[0], ReadInput(file)) << "\n";
    } catch (const ReadError& e) {
      std::cerr << "tavrin-store: " << e.message << ": not stored\n";
      status = kFailed;
    }
  }
  return status;
}

int PrintLog(EmbeddedStore& store, const std::vector<std::string>& args) {
  NeedOperands("log", args, 0, 0, "no arguments");
  for (const auto& file : store.LogFiles()) {
    // A log file that cannot be read ends the command through main, after the files before it have
    // been printed.
    const std::string text = ReadInput(file);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  return kOk;
}

int List(EmbeddedStore& store, const std::vector<std::string>& args) {
  NeedOperands("list", args, 0, 0, "no arguments");
  for (const auto& g : store.List()) {
    std::cout << g.marks.name << " " << g.marks.lowest << " " << g.marks.highest << " " << g.count << "\n";
  }
  return kOk;
}

int Delete(EmbeddedStore& store, const std::vector<std::string>& args) {
  NeedOperands("delete", args, 1, 2, "one '<message-id>', or GROUP N");
  if (args.size() == 2) {
    // By number: also a posting without a Message-ID can go.
    const auto n = PostingNumberOf(args[1]);
    if (!n) throw UsageError{"delete: '" + args[1] + "' is not an article number"};
    if (store.DeletePosting(args[0], *n)) return kOk;
    std::cerr << "tavrin-store: " << args[0] << " holds no posting " << args[1] << "\n";
    return kFailed;
  }
  if (store.NewsDeleteByMID(args[0])) return kOk;
  std::cerr << "tavrin-store: no posting with Message-ID " << args[0] << "\n";
  return kFailed;
}

using Command = int (*)(EmbeddedStore&, std::vector<std::string>);

struct CommandRow {
  const char* name;
  Command run;
};

// The lambdas capture nothing, so they convert to the plain function pointer of Command, and they
// bridge the functions that take args by reference. Import and Check receive the list by value
// because they take their options out of it.
const CommandRow kCommands[] = {
    {"add-group", [](EmbeddedStore& s, std::vector<std::string> a) { return AddGroups(s, a); }},
    {"import", [](EmbeddedStore& s, std::vector<std::string> a) { return Import(s, std::move(a)); }},
    {"list", [](EmbeddedStore& s, std::vector<std::string> a) { return List(s, a); }},
    {"cat", [](EmbeddedStore& s, std::vector<std::string> a) { return Cat(s, a); }},
    {"delete", [](EmbeddedStore& s, std::vector<std::string> a) { return Delete(s, a); }},
    {"log", [](EmbeddedStore& s, std::vector<std::string> a) { return PrintLog(s, a); }},
    {"add-mail", [](EmbeddedStore& s, std::vector<std::string> a) { return AddMail(s, a); }},
    {"check", [](EmbeddedStore& s, std::vector<std::string> a) { return Check(s, std::move(a)); }},
};

int RunCommand(const std::string& folder, const std::string& command, std::vector<std::string> args) {
  // Handled before the table because the rows get an opened store, while init is what creates one.
  if (command == "init") {
    NeedOperands("init", args, 0, 0, "no arguments");
    EmbeddedStore::Init(folder);
    return kOk;
  }
  for (const auto& row : kCommands) {
    if (command != row.name) continue;
    // For commands without options the empty list refuses every "--" word and drops the "--"
    // separator. import and check must be left out: they call TakeOptions themselves, and a second
    // pass would no longer see the separator, so in "import -- g --x" the operand --x would be
    // taken for an option.
    if (command != "import" && command != "check") TakeOptions(command, args, {});
    // Reached only with a known command and, for most commands, checked options. Operands are
    // counted later, inside the command, when the store is already open.
    EmbeddedStore store(folder);
    return row.run(store, std::move(args));
  }
  throw UsageError{"unknown command " + command};
}

// Takes "--store DIR" or "--store=DIR" from anywhere before "--".
std::string TakeStoreOption(std::vector<std::string>& args) {
  std::string folder = DefaultStore();
  // i advances only past words that stay; after an erase the next word has moved into the same
  // place. The search stops at "--" and leaves it in args. If the option is given twice, the last
  // folder wins.
  for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
    if (args[i].rfind("--store=", 0) == 0) {
      // 8 is the length of "--store=".
      folder = args[i].substr(8);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (args[i] == "--store") {
      if (i + 1 >= args.size()) throw UsageError{"--store needs a folder"};
      folder = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  // Catches "--store=" and an empty word after --store.
  if (folder.empty()) throw UsageError{"--store needs a folder"};
  return folder;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  using namespace tavrin;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Help and version are recognised only as the very first word, and before any store folder is
    // worked out.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsageText;
      return kOk;
    }
    if (!args.empty() && args[0] == "--version") {
      std::cout << "tavrin-store " << TAVRIN_VERSION << "\n";
      return kOk;
    }
    const std::string folder = TakeStoreOption(args);
    // Allows "tavrin-store -- list". A separator after the command name is left for TakeOptions.
    if (!args.empty() && args[0] == "--") args.erase(args.begin());
    if (args.empty()) throw UsageError{"no command given"};
    const std::string command = args[0];
    args.erase(args.begin());
    return RunCommand(folder, command, std::move(args));
  } catch (const UsageError& e) {
    std::cerr << "tavrin-store: " << e.message << "\nTry 'tavrin-store --help' for more information.\n";
    return kUsage;
  } catch (const ReadError& e) {
    std::cerr << "tavrin-store: " << e.message << "\n";
    return kFailed;
  } catch (const TavrinError& e) {
    // These messages are held in Windows-1252 and converted for the terminal, while those of
    // UsageError and ReadError are printed as they are.
    std::cerr << "tavrin-store: " << Cp1252ToUtf8(e.what()) << "\n";
    return kFailed;
  }
}
