// Runs the built programs as a user would: in a fresh temporary directory,
// in a session of their own (no controlling terminal), and collects what
// they write and how they end.
#ifndef FELDKORB_TESTS_RUN_HELPER_H_
#define FELDKORB_TESTS_RUN_HELPER_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace feldkorb::testing {

// The five output files, in the order the run opens them.
inline const std::vector<std::string> kOutputFiles = {
    "FELDKORB.OUT", "FELDKORB.NAM", "FELDMARK.HTM", "FELDKORB.VGL", "FELDKORB.VGG"};

// The bytes of the file at `path`; "<missing PATH>" when it cannot be read,
// so that a missing file never passes for an empty one.
std::string ReadFile(const std::string& path);
// Makes the file at `path` hold exactly `bytes`.
void WriteFile(const std::string& path, const std::string& bytes);
// The names in the directory at `path`, sorted.
std::vector<std::string> ListDirectory(const std::string& path);
// A file of the source tree, by its path from the top (examples/beispiel.html).
std::string SourceFile(const std::string& name);

// A temporary directory that is removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

struct RunOptions {
  // Added to the environment; COMSPEC is removed from it unless given here.
  std::vector<std::string> environment;
  std::string input;  // standard input
};

// Options that only add `environment`.
RunOptions WithEnvironment(std::vector<std::string> environment);

RunResult RunProgram(const std::string& program, const std::string& directory,
                     const std::vector<std::string>& arguments, const RunOptions& options = {});

// The built feldkorb in `directory`.
RunResult RunFeldkorb(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// What a run over `page` leaves in a fresh directory of the user's own: its
// output and the five output files by name.
struct FullRun {
  RunResult run;
  std::map<std::string, std::string> files;
};
// Throws unless the run ends with 0: no test may compare with a failed run.
FullRun UndisturbedRun(const std::string& page);

// The banner's three lines, as the console stream shows them.
std::string Banner();

// Lines joined, each ended with CR LF.
std::string CrLf(const std::vector<std::string>& lines);

// `text` with every code address of a report (" an Adresse " followed by
// four upper-case hex digits, a colon and four more) written as ####:####;
// an address of any other form stays as it is.
std::string MaskAddress(std::string text);

// The report of a fatal error with `message`, its address masked.
std::string Report(std::string_view message);

// A page of `count` single-line fields (every tenth a selection list), large
// enough at a hundred thousand that a run over it takes a moment.
std::string ManyFields(int count);

// Whether `prefix` is the beginning of `text`.
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// The exit status of a wait status: 128 + the signal when a signal ended it.
int ExitStatus(int waitStatus);

// A program's command line and environment, made ready for execve before a
// fork, so that the child allocates nothing.
class Command {
 public:
  // `arguments` begins with the program's path.
  Command(std::vector<std::string> arguments, std::vector<std::string> environment);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // In the child: enters `directory` and becomes the program; the child ends
  // with 126 when the directory cannot be entered, 127 when the program
  // cannot be run.
  [[noreturn]] void Exec(const std::string& directory);

 private:
  std::vector<std::string> arguments_, environment_;
  std::vector<char*> argv_, envp_;
};

// Reads the pipes `out` and `err` into `result` until the program and all
// it started have closed both; false when they are still open after `limit`.
// The pipes stay open.
bool ReadUntilClosed(int out, int err, RunResult& result,
                     std::chrono::milliseconds limit = std::chrono::milliseconds::max());

// Why other users cannot reach `path` (a directory on the way, or the file
// itself, without the search bit for others), "" when they can.
std::string ClosedToOthers(const std::string& path);

// The built programs as another user runs them. The build may lie where only
// its owner can enter (a clone in /root, or in a directory that mktemp -d
// made), so feldkorb and its interpreter are copied, at the same places
// relative to each other, into a fresh directory of mode 0755 under /tmp:
// once a test program, removed as it ends.
struct ProgramsForOthers {
  std::string feldkorb;  // the copy of feldkorb
  std::string whyNot;    // why there is no copy that others can run, "" when there is
};
const ProgramsForOthers& ProgramsForOtherUsers();

// A user whom the system holds to file permissions: the current one unless
// it is root, else "feldkorb-hint", made with useradd when it is missing.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};
// The account, or nothing when there is none, when the programs cannot be
// copied where it can run them or when it cannot reach the temporary
// directory; `whyNot` says why.
std::optional<Account> UnprivilegedAccount(std::string* whyNot);

// `path` (a directory the test made) handed to `account`, with everything in it.
void GiveTo(const Account& account, const std::string& path);

// The built feldkorb run as `account` (by setpriv, from the copy that others
// can run, when that is not the current user).
RunResult RunFeldkorbAs(const Account& account, const std::string& directory,
                        const std::vector<std::string>& arguments);

// How a run copies its page: inside the run (COMSPEC not set, no second
// process), or through the built interpreter that COMSPEC names.
enum class CopyWay { kInRun, kInterpreter };
inline constexpr CopyWay kCopyWays[] = {CopyWay::kInRun, CopyWay::kInterpreter};
std::string CopyWayName(CopyWay way);
void PrintTo(CopyWay way, std::ostream* os);
// The environment entries that make a run copy in `way`.
std::vector<std::string> CopyWayEnvironment(CopyWay way);

}  // namespace feldkorb::testing

#endif  // FELDKORB_TESTS_RUN_HELPER_H_
