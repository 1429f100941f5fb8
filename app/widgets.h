// Small builders and readers for the controls every page uses. Captions and items
// are CP932, as everywhere inside the program; they cross into the controls here.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/clock.h"

class QBoxLayout;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace app {

// Every control carries its layout name as its objectName: tests, the accessibility
// tree and docs/names.md find it by that name.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* Label(const std::string& caption, QWidget* parent, const char* name = nullptr);
// Names an input for screen readers (and, with `label`, makes the label its buddy, so
// the label's access key moves the focus to it).
void Describe(QWidget* input, const std::string& name, QLabel* label = nullptr);
QRadioButton* Radio(const std::string& caption, QWidget* parent, const char* name);
QPushButton* Button(const std::string& caption, QWidget* parent, const char* name);
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength = 0);
// A pick-only list with no entry selected, as a fresh list shows.
QComboBox* PickList(QWidget* parent, const char* name, const std::vector<std::string>& items);
// Replaces a list's items; the new list has no selection.
void SetItems(QComboBox* box, const std::vector<std::string>& items);
QDateEdit* DatePicker(QWidget* parent, const char* name);
QProgressBar* Progress(QWidget* parent, const char* name);
// A picker or spin box that the mouse wheel changes only while it has the focus: a
// wheel turned to move down the page passes over it unchanged, on to the page.
void TakeWheelOnlyWhenFocused(QWidget* input);

// A row of controls inside `into`.
QHBoxLayout* Row(QBoxLayout* into);
void AddAll(QBoxLayout* layout, std::initializer_list<QWidget*> widgets);

// "00" .. count-1 as two-digit texts.
std::vector<std::string> TwoDigitItems(int count);

// The selected item's text; empty when nothing is selected.
std::string SelectedText(const QComboBox* box);
// The selected position, 0 when nothing is selected (position 0 is the empty item).
int SelectedPosition(const QComboBox* box);
// An editable rate list: typed text counts only when it is exactly an entry.
std::string SelectedRate(const QComboBox* box);

// Channel entries keep the file's bytes beside their shown text, so the channel a
// command carries is exactly what the file holds.
void SetChannelEntries(QComboBox* box, const std::vector<std::string>& entries);
std::string SelectedChannel(const QComboBox* box);
// Selects the entry with these bytes; none when the list has no such entry.
void SelectChannel(QComboBox* box, const std::string& entry);

platform::LocalDate DateOf(const QDateEdit* picker);

}  // namespace app
