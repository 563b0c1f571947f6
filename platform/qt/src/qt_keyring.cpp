#include "pp/platform/qt_keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>

namespace pp {

namespace {

Keyring::Result Run(QKeychain::Job& job) {
  job.setAutoDelete(false);
  // The plain-text fallback file of some platforms would put the password
  // on disk in the clear: never.
  job.setInsecureFallback(false);
  QEventLoop wait;
  QObject::connect(&job, &QKeychain::Job::finished, &wait, &QEventLoop::quit);
  job.start();
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  switch (job.error()) {
    case QKeychain::NoError: return Keyring::Result::Ok;
    case QKeychain::EntryNotFound: return Keyring::Result::NotFound;
    default: return Keyring::Result::Unavailable;
  }
}

}  // namespace

Keyring::Result QtKeyring::read(const std::string& account, std::string& password) {
  QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
  job.setKey(QString::fromStdString(account));
  const Result r = Run(job);
  if (r == Result::Ok) password = job.textData().toStdString();
  return r;
}

Keyring::Result QtKeyring::write(const std::string& account, const std::string& password) {
  QKeychain::WritePasswordJob job(QString::fromStdString(service_));
  job.setKey(QString::fromStdString(account));
  job.setTextData(QString::fromStdString(password));
  return Run(job);
}

Keyring::Result QtKeyring::remove(const std::string& account) {
  QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
  job.setKey(QString::fromStdString(account));
  return Run(job);
}

}  // namespace pp
