/*
 * Filters a log view by level and searches the lines left visible. Each text block keeps its level
 * in its userState, and a block is shown when that state reaches the threshold made from
 * min_level_. New or edited text is read in on_contents_change as the document reports it, while a
 * new level goes through set_min_level to apply_to_all, which reuses the stored states. Searching
 * skips hidden blocks, so a match is always on a line the filter shows.
 */
#include "widgets/log_filter_bar.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>

#include "constants.h"
#include "style_sheet.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

struct LevelChoice {
  const char* label;
  LogLevel min_level;
};
// The combo box is filled in this order, and its index is used directly as an index into this
// table.
constexpr LevelChoice LEVEL_CHOICES[] = {{"All", LogLevel::DEBUG},
                                         {"INFO and above", LogLevel::INFO},
                                         {"WARNING and above", LogLevel::WARNING},
                                         {"ERROR", LogLevel::ERROR}};

// userState of a block: its level + 1; -1 (Qt's default) until it is read.
constexpr int UNREAD = -1;

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// "12:34:56 WARNING ..." starts a line of the log's own format.
bool starts_with_stamp(const QString& text) {
  // The time takes 8 characters, the blank 1 and the level field 7, which makes 16; the length
  // test also keeps the indexes below in range.
  if (text.size() < 16) return false;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (!is_digit(text[i])) return false;
  }
  return text[2] == QLatin1Char(':') && text[5] == QLatin1Char(':') && text[8] == QLatin1Char(' ');
}

// A line without a stamp takes the state of the block before it, so the further lines of a message
// are hidden and shown with its first. Blocks must therefore be read from top to bottom. With no
// earlier state to take, the line counts as INFO.
int level_state_of(const QTextBlock& block) {
  const QString text = block.text();
  if (starts_with_stamp(text)) {
    return static_cast<int>(coerce_text(ss(text.mid(9, 7).trimmed()), LogLevel::INFO)) + 1;
  }
  const QTextBlock previous = block.previous();
  return previous.isValid() && previous.userState() != UNREAD ? previous.userState()
                                                               : static_cast<int>(LogLevel::INFO) + 1;
}

}  // namespace

LogFilterBar::LogFilterBar(QWidget* parent, QPlainTextEdit* log) : QWidget(parent), log_(log) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* level_caption = new QLabel(QStringLiteral("Log level"), this);
  cmb_log_level = new QComboBox(this);
  // Filled before the signal is connected, so the index change caused by the first item does not
  // start a filter pass.
  for (const LevelChoice& choice : LEVEL_CHOICES) cmb_log_level->addItem(QString::fromLatin1(choice.label));
  name_by_caption(level_caption, cmb_log_level);
  e_find = new QLineEdit(this);
  e_find->setPlaceholderText(QStringLiteral("Find in log"));
  e_find->setMinimumWidth(220);
  name_control(e_find, QStringLiteral("Find in log"));
  btn_find_next = new QPushButton(QStringLiteral("Next"), this);
  btn_find_prev = new QPushButton(QStringLiteral("Previous"), this);
  name_control(btn_find_next, QStringLiteral("Find next in log"));
  name_control(btn_find_prev, QStringLiteral("Find previous in log"));
  for (QPushButton* button : {btn_find_next, btn_find_prev}) button->setAutoDefault(false);
  lbl_find = new QLabel(this);
  set_role(lbl_find, "sub");
  name_control(lbl_find, QStringLiteral("Find result"));
  row->addWidget(level_caption);
  row->addWidget(cmb_log_level);
  row->addSpacing(10);
  row->addWidget(e_find);
  row->addWidget(btn_find_next);
  row->addWidget(btn_find_prev);
  row->addWidget(lbl_find);
  row->addStretch(1);

  connect(cmb_log_level, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when the combo box has no current item.
    if (index >= 0 && index < static_cast<int>(std::size(LEVEL_CHOICES))) set_min_level(LEVEL_CHOICES[index].min_level);
  });
  connect(e_find, &QLineEdit::returnPressed, this, &LogFilterBar::find_next);
  // A result belongs to the text that was searched, so editing the text clears it.
  connect(e_find, &QLineEdit::textChanged, lbl_find, &QLabel::clear);
  connect(btn_find_next, &QPushButton::clicked, this, &LogFilterBar::find_next);
  connect(btn_find_prev, &QPushButton::clicked, this, &LogFilterBar::find_previous);
  auto* previous_key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), e_find);
  // Limits Shift+Return to the time the find field has the focus.
  previous_key->setContext(Qt::WidgetShortcut);
  connect(previous_key, &QShortcut::activated, this, &LogFilterBar::find_previous);
  connect(log_->document(), &QTextDocument::contentsChange, this, &LogFilterBar::on_contents_change);
  // Text already in the log came before the connection above and is read here.
  apply_to_all();
}

void LogFilterBar::set_min_level(LogLevel level) {
  if (level == min_level_) return;
  // Stored before the combo box is moved: setCurrentIndex comes back into this method through the
  // signal, and the equality test above then ends that second call.
  min_level_ = level;
  for (int i = 0; i < static_cast<int>(std::size(LEVEL_CHOICES)); ++i) {
    if (LEVEL_CHOICES[i].min_level == level && cmb_log_level->currentIndex() != i) cmb_log_level->setCurrentIndex(i);
  }
  apply_to_all();
}

bool LogFilterBar::line_shown(int block_number) const {
  const QTextBlock block = log_->document()->findBlockByNumber(block_number);
  return block.isValid() && block.isVisible();
}

// Reads the level of every block the change touched and shows or hides it.
void LogFilterBar::on_contents_change(int position, int, int added) {
  QTextDocument* document = log_->document();
  const int threshold = static_cast<int>(min_level_) + 1;
  QTextBlock block = document->findBlock(position);
  // The block holding the end of the added text is included. If the position lies past the last
  // block, the loop runs to the end of the document.
  const QTextBlock last = document->findBlock(position + added);
  bool hid = false;
  for (; block.isValid(); block = block.next()) {
    const int state = level_state_of(block);
    // Stored before moving on, because an unstamped next block copies it. The level is read again
    // even if one was stored, since the edit may have changed the text.
    block.setUserState(state);
    // The trailing empty block after the last line stays shown: it holds the cursor.
    const bool visible = state >= threshold || block.text().isEmpty();
    if (block.isVisible() != visible) {
      block.setVisible(visible);
      // Set for a block that becomes visible too; either change needs a new layout.
      hid = true;
    }
    if (block == last) break;
  }
  // Changing a block's visibility does not lay the text out again by itself, so the range is
  // marked dirty.
  if (hid) document->markContentsDirty(position, added);
}

void LogFilterBar::apply_to_all() {
  QTextDocument* document = log_->document();
  const int threshold = static_cast<int>(min_level_) + 1;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    // Only unread blocks are parsed; for the others a change of level costs one integer
    // comparison.
    if (block.userState() == UNREAD) block.setUserState(level_state_of(block));
    block.setVisible(block.userState() >= threshold || block.text().isEmpty());
  }
  document->markContentsDirty(0, document->characterCount());
  log_->viewport()->update();
  // The new layout can move the cursor's line out of view.
  log_->ensureCursorVisible();
}

bool LogFilterBar::find_next() { return find(false); }
bool LogFilterBar::find_previous() { return find(true); }

bool LogFilterBar::find(bool backward) {
  const QString needle = e_find->text();
  lbl_find->clear();
  if (needle.isEmpty()) return false;
  QTextDocument* document = log_->document();
  // Without FindCaseSensitively the search ignores case.
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  // When the cursor has a selection, the search starts beyond it, so repeating Next moves on from
  // the match selected last time.
  QTextCursor from = log_->textCursor();
  // Two passes: from the cursor to the end (or start), then around from the other end.
  for (int pass = 0; pass < 2; ++pass) {
    QTextCursor found = document->find(needle, from, flags);
    while (!found.isNull() && !found.block().isVisible()) found = document->find(needle, found, flags);
    if (!found.isNull()) {
      log_->setTextCursor(found);
      log_->ensureCursorVisible();
      return true;
    }
    // The second pass covers the whole document, so a sole match that is already selected is found
    // again rather than reported as missing.
    from = QTextCursor(document);
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  }
  lbl_find->setText(QStringLiteral("not found"));
  return false;
}

void LogFilterBar::focus_find() {
  e_find->setFocus(Qt::ShortcutFocusReason);
  // Selects the old search text so that typing replaces it.
  e_find->selectAll();
}

}  // namespace varnmoor::gui
