#pragma once

#include "core/paths.h"  // get_config_dir: the folder uuid.txt is kept in

#include <QByteArray>
#include <QString>

namespace korva {

// The identifier kept in uuid.txt of the configuration folder, created once per
// user. Creation happens under one lock, so callers racing on a first start all
// get the identifier the file then holds. When it cannot be stored, a fresh one
// is returned for this call only.
QString get_or_create_uuid(const QString& os);

// The usage record exactly as it is sent: one line of JSON with a blank after
// every comma and colon and every character outside printable ASCII escaped.
QByteArray usage_record(const QString& uuid, const QString& app_name, const QString& version, const QString& platform);

// The operating system's own name ("Windows", "Darwin", "Linux", "FreeBSD", …).
QString platform_system_name();

// The most one usage ping may take, from its start to the server's answer.
constexpr double USAGE_PING_TIMEOUT_SECONDS = 2.0;

// Sends the usage record, giving up after `timeout_seconds` in total (nothing is
// sent when that is not above zero). Nothing either when `offline` is on or the
// user has set DO_NOT_TRACK=1; every failure is silent.
void ping_usage(const QString& app_name, const QString& version, bool offline = false,
                double timeout_seconds = USAGE_PING_TIMEOUT_SECONDS);

// The start-up ping on a thread of its own, which nobody waits for and which
// does not keep the program alive.
void start_background_usage_ping(const QString& app_name, const QString& version);

}  // namespace korva
