#pragma once

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace korva {

class Setting;

// Small pieces the option tabs share, so every page looks alike.

// A read-only combo box bound to `setting`; `chars` > 0 fixes its width to that
// many average characters, otherwise it stretches.
QComboBox* make_combo(Setting& setting, int chars = 0);

// A check box bound to `setting`.
QCheckBox* make_check_box(const QString& text, Setting& setting);

// A text field bound to `setting`; `chars` > 0 fixes its width.
QLineEdit* make_line_edit(Setting& setting, int chars = 0);

// Width of `chars` average characters of `widget`'s font.
int chars_width(const QWidget* widget, int chars);

// An information label (theme colour "info text") over the given lines.
QLabel* make_info_label(const QString& object_name, const QStringList& lines);

}  // namespace korva
