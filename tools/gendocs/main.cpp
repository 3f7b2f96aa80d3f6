// Writes zelvanctl's manual page and bash completion script from the command tree that the
// program itself runs, so that neither can drift from the flags and texts.
//   zelvan-gendocs MAN_PAGE_PATH COMPLETION_PATH VERSION
#include <fstream>
#include <iostream>

#include "bash_completion.h"
#include "cmd/root.h"
#include "man_page.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "zelvan-gendocs: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zelvan-gendocs MAN_PAGE_PATH COMPLETION_PATH VERSION\n";
    return 2;
  }
  auto root = cmd::NewRootCommand();
  auto tree = gendocs::ReadTree(*root);
  bool ok = writeFile(argv[1], gendocs::ManPage(tree, argv[3]));
  ok = writeFile(argv[2], gendocs::BashCompletion(tree)) && ok;
  return ok ? 0 : 1;
}
