// Writes zelvanctl's manual page and its bash, zsh and fish completion scripts from the
// command tree that the program itself runs, so that none can drift from the flags and texts.
//   zelvan-gendocs MAN_PAGE_PATH BASH_PATH ZSH_PATH FISH_PATH VERSION
#include <fstream>
#include <iostream>

#include "bash_completion.h"
#include "cmd/root.h"
#include "man_page.h"
#include "shell_completion.h"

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
  if (argc != 6) {
    std::cerr << "usage: zelvan-gendocs MAN_PAGE_PATH BASH_PATH ZSH_PATH FISH_PATH VERSION\n";
    return 2;
  }
  auto root = cmd::NewRootCommand();
  auto tree = gendocs::ReadTree(*root);
  bool ok = writeFile(argv[1], gendocs::ManPage(tree, argv[5]));
  ok = writeFile(argv[2], gendocs::BashCompletion(tree)) && ok;
  ok = writeFile(argv[3], gendocs::ZshCompletion(tree)) && ok;
  ok = writeFile(argv[4], gendocs::FishCompletion(tree)) && ok;
  return ok ? 0 : 1;
}
