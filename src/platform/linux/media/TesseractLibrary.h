#pragma once
// The Tesseract engine's library, opened on the first recognition rather than at start: it maps
// some fifty libraries with it (network, cryptography, image formats), several megabytes that a
// helper which never reads text should not carry. Only the engine's C interface is called, since
// its symbols can be looked up by name.
#include <tesseract/baseapi.h>
#include <tesseract/capi.h>

#include <stdexcept>

namespace mirvane::linux_backend {

// Why the engine could not recognise: raised inside this backend, answered as a
// RecognitionFailure at the facility's edge.
class RecognitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TesseractLibrary {
  // The library, opened once for the life of the process. Throws RecognitionError when it cannot
  // be opened or lacks a call we make.
  static const TesseractLibrary& get();

  decltype(&TessBaseAPICreate) create;
  decltype(&TessBaseAPIDelete) destroy;
  decltype(&TessBaseAPIInit2) init;
  decltype(&TessBaseAPISetVariable) setVariable;
  decltype(&TessBaseAPISetPageSegMode) setPageSegMode;
  decltype(&TessBaseAPISetImage) setImage;
  decltype(&TessBaseAPISetSourceResolution) setSourceResolution;
  decltype(&TessBaseAPIRecognize) recognize;
  decltype(&TessBaseAPIGetIterator) getIterator;
  decltype(&TessBaseAPIClear) clear;
  decltype(&TessResultIteratorGetUTF8Text) text;
  decltype(&TessResultIteratorGetPageIteratorConst) pageIterator;
  decltype(&TessPageIteratorBoundingBox) boundingBox;
  decltype(&TessResultIteratorNext) next;
  decltype(&TessResultIteratorDelete) deleteIterator;
  decltype(&TessDeleteText) deleteText;
  // The monitor through which a running recognition is told to stop and says how far it got.
  decltype(&TessMonitorCreate) createMonitor;
  decltype(&TessMonitorDelete) deleteMonitor;
  decltype(&TessMonitorSetCancelFunc) setCancelFunc;
  decltype(&TessMonitorSetCancelThis) setCancelThis;
  decltype(&TessMonitorGetProgress) monitorProgress;
};

}  // namespace mirvane::linux_backend
