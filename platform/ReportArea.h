#pragma once
// The multi-line edit of a template. It keeps the CP1251 bytes it was last
// shown or read and knows whether the user has edited it since, so that a
// field exchange with a long text costs only what changed: showing a text
// that continues the shown one appends the rest, and reading an unedited
// area gives the bytes back without converting the whole text again.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <string>
#include <string_view>

namespace zelvor {

class ReportArea : public QPlainTextEdit {
 public:
  explicit ReportArea(QWidget* parent = nullptr);

  // Shows exactly `cp1251`. A long text goes in in slices, and the window
  // repaints between them (input waits); the area itself once it is full.
  void Show(std::string_view cp1251);
  // The text now shown, as CP1251 bytes.
  const std::string& Read();
  // The user has changed the text since the last Show or Read.
  bool Edited() const { return m_edited; }

  // Bytes converted and inserted at a time, and how long the window waits
  // at most for its events meanwhile.
  static constexpr size_t kSliceBytes = size_t{1} << 18;
  static constexpr int kEventsEveryMs = 25;

 private:
  void Replace(std::string_view cp1251);
  void Append(std::string_view cp1251);
  void CountLines(int fromBlock);
  void CountInsertedLines(QTextBlock first, const QString& inserted, int breaksBefore);
  void SizeChanged();

  std::string m_bytes;
  bool m_edited = false;
  bool m_writing = false;
  bool m_counting = false;
};

}  // namespace zelvor
