// Fails the build's tests when a module includes one its dependency list does
// not allow. Usage: kvt_layering_check <source-root> <manifest>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/layering/layering.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kvt_layering_check <source-root> <manifest>\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::cerr << "cannot read manifest " << argv[2] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    auto violations = layering::check(argv[1], layering::Manifest::parse(text.str()));
    for (const auto& v : violations) std::cerr << layering::format(v) << "\n";
    if (!violations.empty()) {
      std::cerr << violations.size() << " layering violation(s)\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  std::cout << "layering: every include follows the dependency lists\n";
  return 0;
}
