#include "platform/linux/media/TesseractLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/TextRecognizer.h"

namespace mirvane::linux_backend {
namespace {

constexpr char kLibraryName[] = "libtesseract.so.5";

template <typename Call>
void lookUp(void* library, Call& call, const char* name) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  if (!call) throw RecognitionError(std::string("Text recognition is unavailable: ") + kLibraryName + " has no " + name);
}

// The engine's OpenMP threads make it several times slower on small machines, and requests are
// served one at a time anyway: every parallel region runs on the calling thread alone. The
// runtime comes with the engine's library, so its calls are looked up there too.
void keepOpenMpOnOneThread(void* library) {
  using SetInt = void (*)(int);
  if (auto setLevels = reinterpret_cast<SetInt>(dlsym(library, "omp_set_max_active_levels"))) setLevels(0);
  if (auto setThreads = reinterpret_cast<SetInt>(dlsym(library, "omp_set_num_threads"))) setThreads(1);
}

TesseractLibrary open() {
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    throw RecognitionError(std::string("Text recognition is unavailable: ") + (why ? why : kLibraryName) +
                           " (install Tesseract, e.g. Debian's libtesseract5)");
  }
  TesseractLibrary calls{};
  lookUp(library, calls.create, "TessBaseAPICreate");
  lookUp(library, calls.destroy, "TessBaseAPIDelete");
  lookUp(library, calls.init, "TessBaseAPIInit2");
  lookUp(library, calls.setVariable, "TessBaseAPISetVariable");
  lookUp(library, calls.setPageSegMode, "TessBaseAPISetPageSegMode");
  lookUp(library, calls.setImage, "TessBaseAPISetImage");
  lookUp(library, calls.setSourceResolution, "TessBaseAPISetSourceResolution");
  lookUp(library, calls.recognize, "TessBaseAPIRecognize");
  lookUp(library, calls.getIterator, "TessBaseAPIGetIterator");
  lookUp(library, calls.clear, "TessBaseAPIClear");
  lookUp(library, calls.text, "TessResultIteratorGetUTF8Text");
  lookUp(library, calls.pageIterator, "TessResultIteratorGetPageIteratorConst");
  lookUp(library, calls.boundingBox, "TessPageIteratorBoundingBox");
  lookUp(library, calls.next, "TessResultIteratorNext");
  lookUp(library, calls.deleteIterator, "TessResultIteratorDelete");
  lookUp(library, calls.deleteText, "TessDeleteText");
  lookUp(library, calls.createMonitor, "TessMonitorCreate");
  lookUp(library, calls.deleteMonitor, "TessMonitorDelete");
  lookUp(library, calls.setCancelFunc, "TessMonitorSetCancelFunc");
  lookUp(library, calls.setCancelThis, "TessMonitorSetCancelThis");
  lookUp(library, calls.monitorProgress, "TessMonitorGetProgress");
  keepOpenMpOnOneThread(library);
  return calls;  // the library stays open for the life of the process
}

}  // namespace

const TesseractLibrary& TesseractLibrary::get() {
  // A failed opening throws out of the initialiser, so the next recognition tries again.
  static const TesseractLibrary library = open();
  return library;
}

}  // namespace mirvane::linux_backend
