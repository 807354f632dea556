#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading the kernel's sysfs tree under a root folder ("/" on a running
// system, a fixture tree in tests). Internal to the platform layer. Nothing
// here fails loudly: an attribute or folder that cannot be read reads as
// empty, which is what a caller describing hardware wants.
namespace framewell::platform::sysfs {

// <root>/sys/class/<className>, with or without a trailing slash on `root`.
QString classFolder(const QString& root, const char* className);

// The bytes of the attribute file <folder>/<name>, unchanged; empty when it
// cannot be read.
QByteArray readAttribute(const QString& folder, const char* name);

// The attribute as UTF-8 text without surrounding white space (sysfs ends
// most values with a newline); empty when it cannot be read.
QString readTextAttribute(const QString& folder, const char* name);

// The names in `folder` (files, folders, links, dangling links too) in name
// order, without "." and ".."; empty when the folder cannot be listed.
QStringList entries(const QString& folder);

// Whether `path` is a folder or a link to one.
bool isFolder(const QString& path);

}  // namespace framewell::platform::sysfs
