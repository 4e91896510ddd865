// Runs the built programs as a user would: in a fresh temporary directory,
// in a session of their own (no controlling terminal), and collects what
// they write and how they end.
#ifndef FELDKORB_TESTS_RUN_HELPER_H_
#define FELDKORB_TESTS_RUN_HELPER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace feldkorb::testing {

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

// The banner's three lines, as the console stream shows them.
std::string Banner();

// Lines joined, each ended with CR LF.
std::string CrLf(const std::vector<std::string>& lines);

// A user whom the system holds to file permissions: the current one unless
// it is root, else "feldkorb-hint", made with useradd when it is missing.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};
// The account, or nothing when there is none; `whyNot` says why.
std::optional<Account> UnprivilegedAccount(std::string* whyNot);

// `path` (a directory the test made) handed to `account`, with everything in it.
void GiveTo(const Account& account, const std::string& path);

// The built feldkorb run as `account` (by setpriv when that is not the
// current user).
RunResult RunFeldkorbAs(const Account& account, const std::string& directory,
                        const std::vector<std::string>& arguments);

}  // namespace feldkorb::testing

#endif  // FELDKORB_TESTS_RUN_HELPER_H_
