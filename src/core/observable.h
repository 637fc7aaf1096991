#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korva {

enum class SettingKind { Text, Whole, Real, OnOff };

QString kind_name(SettingKind kind);

// One user option: a named value of one kind that code and controls read and
// write from any thread. Observers run on the writing thread after each write,
// outside the lock, so an observer may read or write settings itself.
class Setting {
public:
    using Observer = std::function<void()>;
    using Handle = quint64;

    Setting(QString name, SettingKind kind, QVariant initial, QStringList choices = {});
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    virtual ~Setting() = default;

    const QString& name() const { return name_; }
    SettingKind kind() const { return kind_; }

    QVariant value() const;
    // Stores `v` converted to this setting's kind; a value that does not convert is refused.
    bool set_value(const QVariant& v);

    // Text form as a control or the console shows it.
    QString text() const;
    // Parses a value typed by a person: numbers for number kinds, true/false/on/off/1/0
    // for on/off. Leaves the value alone and fills `error` when the text does not fit.
    bool set_from_text(const QString& text, QString* error = nullptr);

    // The list a read-only choice control offers; empty for free-form values.
    QStringList choices() const;
    void set_choices(const QStringList& choices);

    Handle add_observer(Observer observer);
    void remove_observer(Handle handle);
    // Observers of the choice list (the Speed list follows the encoder).
    Handle add_choices_observer(Observer observer);
    void remove_choices_observer(Handle handle);

    // Expires when the setting is destroyed, so a control that outlives it
    // knows not to unregister.
    std::weak_ptr<const void> lifetime() const { return alive_; }

private:
    static void notify(const std::map<Handle, Observer>& observers);

    const QString name_;
    const SettingKind kind_;
    mutable QMutex mutex_;
    QVariant value_;
    QStringList choices_;
    Handle next_handle_ = 1;
    std::map<Handle, Observer> observers_;
    std::map<Handle, Observer> choice_observers_;
    std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

// The settings of one owner in the order they were made. A setting made with
// a list joins it as it is constructed, so declaring it is all it takes for
// everything that walks the list (command line, profiles, plans, reports).
class SettingList {
public:
    SettingList() = default;
    SettingList(const SettingList&) = delete;
    SettingList& operator=(const SettingList&) = delete;

    void add(Setting* setting) { settings_.push_back(setting); }
    const std::vector<Setting*>& all() const { return settings_; }
    // The setting called `name`, or nullptr.
    Setting* find(const QString& name) const;

private:
    std::vector<Setting*> settings_;
};

class TextSetting : public Setting {
public:
    TextSetting(const QString& name, const QString& initial, const QStringList& choices = {})
        : Setting(name, SettingKind::Text, initial, choices)
    {
    }
    TextSetting(SettingList& list, const QString& name, const QString& initial, const QStringList& choices = {})
        : TextSetting(name, initial, choices)
    {
        list.add(this);
    }
    QString get() const { return value().toString(); }
    void set(const QString& v) { set_value(v); }
};

class WholeSetting : public Setting {
public:
    WholeSetting(const QString& name, int initial, const QStringList& choices = {})
        : Setting(name, SettingKind::Whole, initial, choices)
    {
    }
    WholeSetting(SettingList& list, const QString& name, int initial, const QStringList& choices = {})
        : WholeSetting(name, initial, choices)
    {
        list.add(this);
    }
    int get() const { return value().toInt(); }
    void set(int v) { set_value(v); }
};

class RealSetting : public Setting {
public:
    RealSetting(const QString& name, double initial, const QStringList& choices = {})
        : Setting(name, SettingKind::Real, initial, choices)
    {
    }
    RealSetting(SettingList& list, const QString& name, double initial, const QStringList& choices = {})
        : RealSetting(name, initial, choices)
    {
        list.add(this);
    }
    double get() const { return value().toDouble(); }
    void set(double v) { set_value(v); }
};

class OnOffSetting : public Setting {
public:
    OnOffSetting(const QString& name, bool initial) : Setting(name, SettingKind::OnOff, initial) {}
    OnOffSetting(SettingList& list, const QString& name, bool initial) : OnOffSetting(name, initial) { list.add(this); }
    bool get() const { return value().toBool(); }
    void set(bool v) { set_value(v); }
};

}  // namespace korva
