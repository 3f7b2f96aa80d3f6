// gotemplate-render --template FILE --data-json FILE
// Renders the template (named after the file's base name) with the JSON data and prints the
// output, or prints "Error: MESSAGE" to standard error and exits with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "gotemplate/gotemplate.h"
#include "gotemplate/json_value.h"

namespace {

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

int fail(const std::string& msg) {
  std::cerr << "Error: " << msg << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string templatePath, dataPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--template") {
      templatePath = argv[i + 1];
    } else if (flag == "--data-json") {
      dataPath = argv[i + 1];
    } else {
      std::cerr << "usage: gotemplate-render --template FILE --data-json FILE\n";
      return 2;
    }
  }
  if (templatePath.empty() || dataPath.empty()) {
    std::cerr << "usage: gotemplate-render --template FILE --data-json FILE\n";
    return 2;
  }
  std::string text, json;
  if (!readFile(templatePath, text)) return fail("unable to read " + templatePath);
  if (!readFile(dataPath, json)) return fail("unable to read " + dataPath);
  auto data = gotemplate::ValueFromJSON(json);
  if (!data) return fail(data.error().message);
  std::string name = templatePath.substr(templatePath.find_last_of('/') + 1);
  gotemplate::Template t(name);
  if (auto s = t.Parse(text); !s) return fail(s.error().message);
  std::string out;
  if (auto s = t.Execute(out, *data); !s) return fail(s.error().message);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
