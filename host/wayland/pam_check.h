// The lock's password check: PAM's service "engine-wayland" for the user
// who runs the program, in a checker process of its own, one attempt at a
// time. The program never waits for it: it polls the checker's descriptor
// with the compositor's.
//
// The checker is forked before the program has any thread or connection,
// and forks again for each attempt: PAM and its modules run in a process
// that ends with the attempt, so no copy of the password they make
// outlives it.
#pragma once

#include <cstddef>

enum PamCheckAnswer {
  PAM_CHECK_NONE,     // nothing to read yet
  PAM_CHECK_ACCEPTED, // pam_authenticate and pam_acct_mgmt both succeeded
  PAM_CHECK_REFUSED,
  PAM_CHECK_GONE,     // the checker has ended: no attempt can succeed
};

// The user the checks are for (the one who runs the program), or null.
const char *pam_check_user();
// Starts the checker; false, with errno, when it cannot.
bool pam_check_start();
// The descriptor to poll for an answer; -1 once the checker is gone.
int pam_check_fd();
// Hands one attempt over; false when the checker is gone.
bool pam_check_send(const char *password, size_t length);
// The answer, once the descriptor is readable.
PamCheckAnswer pam_check_read();
