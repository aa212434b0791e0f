// SPDX-License-Identifier: MIT
#include "ksdesigner/PropertyGrid.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <functional>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "ksdesigner/DesignerWindow.h"
#include "platform/components/TextUtils.h"
#include "platform/data/Errors.h"
#include "platform/designer/Registry.h"
#include "platform/desktop/Forms.h"

namespace ksd {

// Turns the property editors of the designer's selection into a tree of rows, each with a widget
// for its value, and passes edits back through those editors. Rebuild discards the rows and makes
// them anew, adding sub-properties below their parents. A typed value, a dialog button or a reset
// runs the editor and then queues a Rebuild through the event loop, so no row is destroyed inside
// its own signal. Rows hold plain pointers to editors that Rebuild frees, so a count of running
// editors and message boxes holds Rebuild back meanwhile.
TPropertyGrid::TPropertyGrid(TDesignerWindow* Designer)
    : QTreeWidget(nullptr), FDesigner(Designer) {
  setObjectName("inspector");
  setColumnCount(2);
  setHeaderLabels({"Property", "Value"});
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  header()->setSectionResizeMode(0, QHeaderView::Interactive);
  header()->setStretchLastSection(true);
  setColumnWidth(0, 150);
  // Rows opened later are as deep as the name column must fit.
  connect(this, &QTreeWidget::itemExpanded, this, [this] { resizeColumnToContents(0); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this] { resizeColumnToContents(0); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = itemAt(at);
    if (!item) return;
    // Copied out of the item because the menu runs an event loop, in which a Rebuild could delete
    // the row.
    QString path = item->data(0, Qt::UserRole).toString();
    QMenu menu(this);
    menu.addAction("Reset to Default", [this, path] { ResetToDefault(path); })
        ->setObjectName("resetToDefault");
    menu.exec(viewport()->mapToGlobal(at));
  });
}

// Without a declared default, a text goes back to empty and a component reference to null; other
// kinds return false, as do an unknown path and the component's name. True means the reset was
// tried: an error from the editor goes to RunEditor, not to the caller.
bool TPropertyGrid::ResetToDefault(const QString& Path) {
  for (QTreeWidgetItemIterator it(this); *it; ++it) {
    if ((*it)->data(0, Qt::UserRole).toString() != Path) continue;
    auto* ed = static_cast<dsgn::TPropertyEditor*>((*it)->data(0, Qt::UserRole + 1).value<void*>());
    if (!ed || &ed->PropInfo() == &dsgn::TComponentNameProperty::Info()) return false;
    const cmp::TPropInfo& p = ed->PropInfo();
    cmp::TValue v = p.Default;
    if (std::holds_alternative<std::monostate>(v)) {
      if (p.Kind == cmp::TPropKind::Text)
        v = std::string();
      else if (p.Kind == cmp::TPropKind::ComponentRef)
        v = static_cast<cmp::TObject*>(nullptr);
      else
        return false;
    }
    RunEditor([&] { ed->SetPropValue(v); });
    return true;
  }
  return false;
}

void TPropertyGrid::SetFilter(const QString& Text) {
  FFilter = Text;
  ApplyFilter();
}

void TPropertyGrid::ApplyFilter() {
  std::function<bool(QTreeWidgetItem*)> show = [&](QTreeWidgetItem* item) {
    bool any = FFilter.isEmpty() || item->text(0).contains(FFilter, Qt::CaseInsensitive);
    // The recursive call stands before the "or" so that it runs for each child, even once one has
    // matched; otherwise later children would keep a stale hidden state. Filtering by "size" shows
    // Font for its Size child, while "font" shows Font and hides Size.
    for (int i = 0; i < item->childCount(); ++i) any = show(item->child(i)) || any;
    item->setHidden(!any);
    return any;
  };
  for (int i = 0; i < topLevelItemCount(); ++i) show(topLevelItem(i));
}

// Runs an editor action that may open a modal dialog. FBusy is a count, not a flag, so that nested
// runs keep Rebuild away until the outermost has ended.
template <class F>
void TPropertyGrid::RunEditor(F f) {
  ++FBusy;
  dsk::RunShowingErrors(f, this);
  --FBusy;
  // The rows go after the signal that brought us here has returned.
  QTimer::singleShot(0, this, [this] { Rebuild(); });
}

void TPropertyGrid::Rebuild() {
  if (FBusy > 0) {
    FRebuildPending = true;
    return;
  }
  FRebuildPending = false;
  // Rows hold editors of the selection, which a change may free: always start afresh. The old
  // cells go later (Qt deletes them after this event), so they give up their names now.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->objectName().startsWith("value:") || w->objectName().startsWith("edit:"))
      w->setObjectName(QString());
  // The rows go before the editors they point to.
  clear();
  FEditors.clear();
  // Refused edits are recognised by the editor's address, which a new editor could be given again
  // once the old one is freed.
  FRefusedEditor = nullptr;
  FErrors.clear();
  std::vector<cmp::TPersistent*> sel = FDesigner->GetSelections();
  FOwnerName.clear();
  if (sel.size() == 1)
    if (auto* c = dynamic_cast<cmp::TComponent*>(sel[0])) FOwnerName = QString::fromStdString(c->GetName());
  for (auto& ed : dsgn::GetPropertyEditors(sel, FDesigner)) AddRow(nullptr, std::move(ed), QString());
  resizeColumnToContents(0);  // no property name is cut
  ApplyFilter();
  // One box for all the rows, naming the first that failed; the same again is not repeated
  // while the rows are rebuilt for the same state.
  if (FErrors.isEmpty()) {
    // A clean rebuild forgets the last message, so the same failure is shown again if it comes
    // back later.
    FLastError.clear();
    return;
  }
  QString text = FErrors.front();
  if (FErrors.size() > 1) text += QString("\n(and %1 more rows that cannot be read)").arg(FErrors.size() - 1);
  if (text == FLastError) return;
  FLastError = text;
  // Shown once Rebuild has returned. The count is raised because the box runs an event loop, in
  // which the rows must stay as they are.
  QTimer::singleShot(0, this, [this, text] {
    ++FBusy;
    dsk::MessageDlg(text.toStdString(), dsk::mtError, dsk::mbOK, this);
    --FBusy;
  });
}

QString TPropertyGrid::Where(const QString& Path) const {
  return FOwnerName.isEmpty() ? Path : FOwnerName + "." + Path;
}

template <class F>
bool TPropertyGrid::Try(const QString& Path, F f, QString* Why) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    if (Why)
      *Why = QString::fromUtf8(e.what());
    else
      FErrors << Where(Path) + ": " + QString::fromUtf8(e.what());
    return false;
  }
}

// FEditors takes ownership before anything uses the editor; the row and its signal handlers keep
// only the plain pointer. Sub-properties come back here with this row's path as prefix, so Size
// under Font becomes "Font.Size".
void TPropertyGrid::AddRow(QTreeWidgetItem* parent, std::unique_ptr<dsgn::TPropertyEditor> owned,
                              const QString& prefix) {
  dsgn::TPropertyEditor* ed = owned.get();
  FEditors.push_back(std::move(owned));
  QString name = QString::fromStdString(ed->GetName());
  QString path = prefix.isEmpty() ? name : prefix + "." + name;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, name);
  item->setData(0, Qt::UserRole, path);
  item->setData(0, Qt::UserRole + 1, QVariant::fromValue(static_cast<void*>(ed)));
  dsgn::TPropertyAttributes attrs = ed->GetAttributes();
  QString value;
  bool equal = true;
  // Objects that differ show an empty value. So does a value that cannot be read, but that also
  // adds to the rebuild's errors.
  Try(path, [&] {
    equal = ed->AllEqual();
    value = equal ? QString::fromStdString(ed->GetValue()) : QString();
  });

  auto* cell = new QWidget(this);
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (attrs.Contains(dsgn::paValueList)) {
    auto* combo = new QComboBox(cell);
    combo->setObjectName("value:" + path);
    combo->setEditable(!attrs.Contains(dsgn::paReadOnly));
    QStringList values;
    QString why;
    // A list that cannot be made (a table that cannot be opened) lists nothing and says why in
    // its row, instead of a box per row.
    if (!Try(path, [&] { ed->GetValues([&](const std::string& v) { values << QString::fromStdString(v); }); },
             &why)) {
      values.clear();
      QString tip = "No values to choose from: " + why;
      combo->setToolTip(tip);
      item->setToolTip(0, tip);
      item->setToolTip(1, tip);
      item->setForeground(0, QColor(0xA0, 0x20, 0x20));
      combo->setProperty("why", why);
    }
    if (attrs.Contains(dsgn::paSortList))
      std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
        return cmp::CompareText(a.toStdString(), b.toStdString()) < 0;
      });
    combo->addItems(values);
    // A value missing from the list gives index -1, which clears an editable box, so its text is
    // set afterwards.
    combo->setCurrentIndex(values.indexOf(value));
    if (combo->isEditable()) {
      combo->setEditText(value);
      combo->lineEdit()->setCursorPosition(0);
      if (!why.isEmpty()) combo->lineEdit()->setPlaceholderText("(no list: " + why + ")");
    }
    connect(combo, &QComboBox::activated, this,
            [this, ed, combo, path](int i) { Commit(ed, path, combo->itemText(i)); });
    // editingFinished also comes when the focus merely leaves. Comparing with the value the row
    // was built with keeps that from setting the property, above all where a blank stands for
    // differing values.
    if (combo->isEditable())
      connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, ed, combo, value, path] {
        if (combo->currentText() != value) Commit(ed, path, combo->currentText());
      });
    layout->addWidget(combo, 1);
  } else {
    auto* edit = new QLineEdit(value, cell);
    edit->setObjectName("value:" + path);
    edit->setCursorPosition(0);  // a long value shows its beginning
    edit->setFrame(false);
    edit->setReadOnly(attrs.Contains(dsgn::paReadOnly));
    if (!edit->isReadOnly())
      connect(edit, &QLineEdit::editingFinished, this, [this, ed, edit, value, path] {
        if (edit->text() != value) Commit(ed, path, edit->text());
      });
    layout->addWidget(edit, 1);
  }
  if (attrs.Contains(dsgn::paDialog)) {
    auto* dots = new QToolButton(cell);
    dots->setObjectName("edit:" + path);
    dots->setText("...");
    connect(dots, &QToolButton::clicked, this, [this, ed] { RunEditor([&] { ed->Edit(); }); });
    layout->addWidget(dots);
  }
  setItemWidget(item, 1, cell);
  if (attrs.Contains(dsgn::paSubProperties)) {
    std::vector<std::unique_ptr<dsgn::TPropertyEditor>> subs;
    Try(path, [&] { subs = ed->GetProperties(); });
    for (auto& s : subs) AddRow(item, std::move(s), path);
  }
}

void TPropertyGrid::Commit(dsgn::TPropertyEditor* ed, const QString& Path, const QString& text) {
  if (FBusy > 0) return;  // an error box takes the focus and finishes the edit again
  // The same refused text finishing again (the box took the focus, then gave it back) is not
  // refused a second time.
  if (ed == FRefusedEditor && text == FRefusedText) return;
  ++FBusy;
  // The box names the row: with several selected or a sub-property, the text alone does not.
  bool ok = dsk::RunShowingErrors(
      [&] {
        // The exception is thrown again with the row's path in front, and a database error is
        // first put through UserMessage.
        try {
          ed->SetValue(text.toStdString());
        } catch (const cmp::EDatabaseError& e) {
          throw cmp::Exception(Where(Path).toStdString() + ": " + db::UserMessage(e));
        } catch (const std::exception& e) {
          throw cmp::Exception(Where(Path).toStdString() + ": " + e.what());
        }
      },
      this);
  --FBusy;
  // Remembered only until the queued Rebuild clears the editor; after that the same text is tried
  // again.
  FRefusedEditor = ok ? nullptr : ed;
  FRefusedText = ok ? QString() : text;
  QTimer::singleShot(0, this, [this] { Rebuild(); });
}

// Finds the widget by the object name AddRow gave it. Rebuild blanks the names of discarded cells,
// so one still waiting for deletion is not returned.
QWidget* TPropertyGrid::ValueWidget(const QString& Path) const {
  return findChild<QWidget*>("value:" + Path);
}

void TPropertyGrid::FocusProperty(const QString& Path) {
  for (QTreeWidgetItemIterator it(const_cast<TPropertyGrid*>(this)); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toString() == Path) {
      scrollToItem(*it);
      if (QWidget* w = ValueWidget(Path)) w->setFocus();
      return;
    }
}

}  // namespace ksd
