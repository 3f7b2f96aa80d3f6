#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>

#include "cmd/root.h"

namespace {

void fatal(const char* what) {
  // No allocation here: the usual reason for landing here is that memory ran out.
  static constexpr char prefix[] = "zelvanctl: ";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
  n = ::write(STDERR_FILENO, what, std::strlen(what));
  n = ::write(STDERR_FILENO, "\n", 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Errors travel as values; an exception only escapes when a library throws one that no
  // layer expects, such as running out of memory on an enormous kubectl answer. It ends the
  // run with a message and status 1 rather than an abort.
  try {
    return cmd::Execute(argc, argv);
  } catch (const std::bad_alloc&) {
    fatal("out of memory");
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  return 1;
}
