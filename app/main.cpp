// Process entry of the desktop program.
#include <cstdlib>

int main(int, char**) {
  return EXIT_SUCCESS;
}
