#pragma once

#include <QTreeWidget>

namespace zterm {

struct TExchangeRecord;

// The request and answer frames of one exchange, taken apart: each field
// named and coloured, with its bytes on the wire (escape pairs in
// brackets), their values, and the checks: the checksum in the frame's own
// mode, the answer's verdict, an echo or noise before the answer.
class TFrameDecoderView : public QTreeWidget {
 public:
  explicit TFrameDecoderView(QWidget* parent = nullptr);

  // Shows record's frames; nullptr empties the view.
  void Show(const TExchangeRecord* record);
};

}  // namespace zterm
