// The checker process. It reads an attempt (its length, then its bytes)
// into a locked buffer, forks a child that runs PAM on it and ends, wipes
// the buffer and writes back one byte: 'y' for accepted, 'n' otherwise.
#include "host/wayland/pam_check.h"

#include "host/wayland/lock_prompt.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *SERVICE = "engine-wayland";
constexpr long ATTEMPT_LIMIT_MS = 30 * 1000;

int to_checker = -1, from_checker = -1;
char user[256];

// Moves all of size bytes with read or write, through interruptions and
// short transfers; false at an error or an end.
template <typename Transfer, typename Byte>
bool whole(Transfer transfer, int fd, Byte *p, size_t size) {
  while (size > 0) {
    ssize_t n = transfer(fd, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void *data, size_t size) {
  return whole([](int f, const char *p, size_t n) { return write(f, p, n); },
               fd, static_cast<const char *>(data), size);
}

bool read_all(int fd, void *data, size_t size) {
  return whole([](int f, char *p, size_t n) { return read(f, p, n); }, fd,
               static_cast<char *>(data), size);
}

struct Attempt {
  const char *password;
};

// Every prompt is answered with the password, as lockers do; messages
// get empty answers.
int converse(int count, const pam_message **messages, pam_response **out,
             void *data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG)
    return PAM_CONV_ERR;
  auto *answers =
      static_cast<pam_response *>(calloc(static_cast<size_t>(count),
                                         sizeof(pam_response)));
  if (!answers)
    return PAM_BUF_ERR;
  const auto *attempt = static_cast<const Attempt *>(data);
  for (int k = 0; k < count; k++) {
    int style = messages[k]->msg_style;
    if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
      answers[k].resp = strdup(attempt->password);
      if (!answers[k].resp) {
        for (int j = 0; j < k; j++)
          free(answers[j].resp);
        free(answers);
        return PAM_BUF_ERR;
      }
    }
  }
  *out = answers;
  return PAM_SUCCESS;
}

// In the attempt's own process: both steps must succeed.
[[noreturn]] void authenticate(const char *password) {
  Attempt attempt = {password};
  pam_conv conv = {converse, &attempt};
  pam_handle_t *handle = nullptr;
  int status = pam_start(SERVICE, user, &conv, &handle);
  if (status == PAM_SUCCESS)
    status = pam_authenticate(handle, 0);
  if (status == PAM_SUCCESS)
    status = pam_acct_mgmt(handle, 0);
  if (handle)
    pam_end(handle, status);
  _exit(status == PAM_SUCCESS ? 0 : 1);
}

// Whether the attempt's process ended with success. One that takes longer
// than the limit (a module waiting for a device, say) is killed with the
// processes it started and counts as refused, so the prompt can be used
// again.
bool attempt_succeeded(pid_t child) {
  int status = 0;
  for (long waited_ms = 0;; waited_ms += 50) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done < 0 && errno == EINTR)
      continue;
    if (done != 0)
      return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (waited_ms >= ATTEMPT_LIMIT_MS) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

[[noreturn]] void checker(int in, int out) {
  // Nothing of the program's but its two pipes: a descriptor held here
  // (the -daemonize parent's, say) would outlive the program.
  for (int fd = 3; fd < 1024; fd++)
    if (fd != in && fd != out)
      close(fd);
  signal(SIGINT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  // It goes when the program goes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  void *page = mmap(nullptr, LOCK_PASSWORD_MAX + 1, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED)
    _exit(1);
  madvise(page, LOCK_PASSWORD_MAX + 1, MADV_DONTDUMP);
  mlock(page, LOCK_PASSWORD_MAX + 1);
  auto *password = static_cast<char *>(page);
  for (;;) {
    uint32_t length = 0;
    if (!read_all(in, &length, sizeof length) || length > LOCK_PASSWORD_MAX)
      _exit(0);
    bool read = read_all(in, password, length);
    password[length] = '\0';
    char answer = 'n';
    pid_t child = read ? fork() : -1;
    // Its own group, so that a timed-out attempt goes with what it started.
    if (child == 0) {
      setpgid(0, 0);
      authenticate(password);
    }
    if (child > 0)
      setpgid(child, child);
    lock_wipe(password, LOCK_PASSWORD_MAX + 1);
    if (!read)
      _exit(0);
    if (child > 0 && attempt_succeeded(child))
      answer = 'y';
    if (!write_all(out, &answer, 1))
      _exit(0);
  }
}

void gone() {
  if (to_checker >= 0)
    close(to_checker);
  if (from_checker >= 0)
    close(from_checker);
  to_checker = from_checker = -1;
}

} // namespace

const char *pam_check_user() { return user[0] ? user : nullptr; }

bool pam_check_start() {
  passwd *pw = getpwuid(getuid());
  if (!pw || !pw->pw_name || strlen(pw->pw_name) >= sizeof user) {
    errno = ENOENT;
    return false;
  }
  strcpy(user, pw->pw_name);
  int down[2], up[2];
  if (pipe2(down, O_CLOEXEC) < 0)
    return false;
  if (pipe2(up, O_CLOEXEC) < 0) {
    close(down[0]);
    close(down[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    close(down[0]), close(down[1]), close(up[0]), close(up[1]);
    errno = saved;
    return false;
  }
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    checker(down[0], up[1]);
  }
  close(down[0]);
  close(up[1]);
  to_checker = down[1];
  from_checker = up[0];
  // A dead checker must never end the program by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

int pam_check_fd() { return from_checker; }

bool pam_check_send(const char *password, size_t length) {
  if (to_checker < 0 || length > LOCK_PASSWORD_MAX)
    return false;
  auto n = static_cast<uint32_t>(length);
  if (!write_all(to_checker, &n, sizeof n) ||
      !write_all(to_checker, password, length)) {
    gone();
    return false;
  }
  return true;
}

PamCheckAnswer pam_check_read() {
  if (from_checker < 0)
    return PAM_CHECK_GONE;
  char answer = 0;
  ssize_t n = read(from_checker, &answer, 1);
  if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return PAM_CHECK_NONE;
  if (n != 1) {
    gone();
    return PAM_CHECK_GONE;
  }
  return answer == 'y' ? PAM_CHECK_ACCEPTED : PAM_CHECK_REFUSED;
}
