#pragma once
// What the fit windows (comparison, spectrum, every angle) share: a fit run
// on a worker under the progress dialog, their warnings, and their pictures drawn into an
// image and saved as PNG.
#include <QByteArray>
#include <QImage>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "graph/ComparePicture.h"
#include "platform/Progress.h"

namespace zelvor {

class CDialog;

// A warning (UTF-8) in a box captioned with `owner`'s title.
void ShowWarningBox(CDialog& owner, const std::string& textUtf8);

// `picture` drawn for width x height logical pixels at `ratio` device pixels
// each, on white. Throws std::bad_alloc when the image cannot be made.
QImage FitsPictureImage(const FitsPicture& picture, int width, int height, double ratio = 1);

// The PNG file the user chose to save a picture to (UTF-8), or none.
std::optional<std::string> AskPngPath(CDialog* owner);

// `image` encoded as PNG, or none when it could not be encoded.
std::optional<QByteArray> PngBytes(const QImage& image);

inline std::string_view BytesView(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// RunWithProgress for a fit: what the work throws is shown through `warn`,
// a `UsageError` after `impossibleUtf8`, anything else after `failedUtf8`.
// True when the work ran to its end.
template <class UsageError>
bool RunFitWithProgress(CDialog* owner, const std::function<void()>& work, const std::atomic<int32_t>& done,
                        int32_t total, std::atomic<bool>& cancel, const char* countedUtf8,
                        const std::function<void(const std::string&)>& warn, std::string_view impossibleUtf8,
                        std::string_view failedUtf8) {
  try {
    return RunWithProgress(owner, work, done, total, cancel, nullptr, countedUtf8);
  } catch (const UsageError& e) {
    warn(std::string(impossibleUtf8) + e.what());
  } catch (const std::exception& e) {
    warn(std::string(failedUtf8) + e.what());
  }
  return false;
}

}  // namespace zelvor
