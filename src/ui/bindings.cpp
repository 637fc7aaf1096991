#include "ui/bindings.h"

#include "app/observable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

namespace korva {

namespace {

// Runs `show` whenever `setting` is written, on `widget`'s thread, for as long
// as the widget lives.
template <class Show>
void follow(QWidget* widget, Setting& setting, Show show)
{
    QPointer<QWidget> guard(widget);
    const Setting::Handle handle = setting.add_observer([guard, show] {
        if (guard)
            QMetaObject::invokeMethod(guard, show, Qt::AutoConnection);
    });
    QObject::connect(widget, &QObject::destroyed, [&setting, handle, alive = setting.lifetime()] {
        if (alive.lock())
            setting.remove_observer(handle);
    });
    show();
}

}  // namespace

void bind_combo_box(QComboBox* box, Setting& setting)
{
    auto fill = [box, &setting] {
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(setting.choices());
        box->setCurrentIndex(box->findText(setting.text()));
    };
    fill();
    QPointer<QComboBox> guard(box);
    const Setting::Handle choices_handle = setting.add_choices_observer([guard, fill] {
        if (guard)
            QMetaObject::invokeMethod(guard, fill, Qt::AutoConnection);
    });
    QObject::connect(box, &QObject::destroyed, [&setting, choices_handle, alive = setting.lifetime()] {
        if (alive.lock())
            setting.remove_choices_observer(choices_handle);
    });

    follow(box, setting, [box, &setting] {
        const QSignalBlocker block(box);
        // A value the list does not hold (a model name instead of its display name) shows no entry.
        box->setCurrentIndex(box->findText(setting.text()));
    });
    QObject::connect(box, &QComboBox::textActivated, box, [&setting](const QString& text) {
        setting.set_from_text(text);
    });
}

void bind_spin_box(QSpinBox* box, Setting& setting)
{
    follow(box, setting, [box, &setting] {
        const QSignalBlocker block(box);
        box->setValue(setting.value().toInt());
    });
    QObject::connect(box, &QSpinBox::valueChanged, box, [&setting](int v) { setting.set_value(v); });
}

void bind_check_box(QCheckBox* box, Setting& setting)
{
    follow(box, setting, [box, &setting] {
        const QSignalBlocker block(box);
        box->setChecked(setting.value().toBool());
    });
    QObject::connect(box, &QCheckBox::toggled, box, [&setting](bool on) { setting.set_value(on); });
}

void bind_line_edit(QLineEdit* edit, Setting& setting)
{
    follow(edit, setting, [edit, &setting] {
        const QString text = setting.text();
        if (edit->text() != text) {
            const QSignalBlocker block(edit);
            edit->setText(text);
        }
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&setting](const QString& text) { setting.set_value(text); });
}

void bind_label(QLabel* label, Setting& setting)
{
    follow(label, setting, [label, &setting] {
        const QString text = setting.text();
        label->setText(text);
        label->setToolTip(text);
    });
}

}  // namespace korva
