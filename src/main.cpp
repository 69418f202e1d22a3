#include <unistd.h>

#include "shell/shell.h"

int main(int argc, char** argv) {
  // No shut-down step: every change is already committed; the sync thread is never joined.
  _exit(caisse::shell::run(argc, argv));
}
