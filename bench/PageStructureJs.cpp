// Prints the page-structure JavaScript exactly as "browser.getPageStructure" sends it, so that the
// peer evaluates the same text: page_structure_js CONTENT_ONLY(0|1) MAX_RESULTS
#include <cstdio>
#include <cstdlib>

#include "services/browser/ChromeScripts.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_structure_js CONTENT_ONLY(0|1) MAX_RESULTS\n");
    return 2;
  }
  std::fputs(mirvane::chrome_scripts::pageStructureJs(std::atoi(argv[1]) != 0, std::atoll(argv[2])).c_str(), stdout);
  return 0;
}
