#include "qt_modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

namespace pp::qtmodules {

namespace {

QStringList searchPath() {
  QStringList dirs;
  if (QCoreApplication::instance())
    dirs << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../" PP_QT_MODULE_SUBDIR));
  dirs << QStringLiteral(PP_QT_MODULE_BUILD_DIR);
  return dirs;
}

std::map<std::string, std::unique_ptr<QLibrary>>& libraries() {
  // Never unloaded: objects the modules made may live until exit.
  static auto& libs = *new std::map<std::string, std::unique_ptr<QLibrary>>;
  return libs;
}

QLibrary* load(const char* name) {
  auto& libs = libraries();
  if (auto it = libs.find(name); it != libs.end()) return it->second.get();
  for (const QString& dir : searchPath()) {
    auto lib = std::make_unique<QLibrary>(QDir(dir).filePath(QString::fromLatin1(name)));
    if (lib->load()) return libs.emplace(name, std::move(lib)).first->second.get();
  }
  libs.emplace(name, nullptr);
  return nullptr;
}

}  // namespace

QFunctionPointer resolve(const char* name, const char* symbol) {
  QLibrary* lib = load(name);
  return lib ? lib->resolve(symbol) : nullptr;
}

bool loaded(const char* name) {
  const auto& libs = libraries();
  const auto it = libs.find(name);
  return it != libs.end() && it->second;
}

}  // namespace pp::qtmodules
