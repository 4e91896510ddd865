// The names of users, for hints that say whose a file or a process is.
#ifndef FELDKORB_FRAME_USERS_H_
#define FELDKORB_FRAME_USERS_H_

#include <string>

namespace feldkorb {

// The name of user `uid` in the local user list, "" where it has none. Read
// directly: a statically linked program cannot load the system's
// name-service modules (getpwuid).
std::string UserName(long uid, const std::string& passwdPath = "/etc/passwd");

}  // namespace feldkorb

#endif  // FELDKORB_FRAME_USERS_H_
