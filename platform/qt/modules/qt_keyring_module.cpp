// The keyring module: the desktop's keyring (Secret Service) through
// QtKeychain, loaded when a mail password is first needed. Each call waits
// for its answer in a local event loop; without a D-Bus session or keyring
// daemon the calls say Unavailable after a short while.
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>
#include <QtGlobal>
#include <string>

#include "desktop_keyring.h"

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

class SecretServiceKeyring final : public Keyring {
 public:
  explicit SecretServiceKeyring(QString service) : service_(std::move(service)) {}

  Result read(const std::string& account, std::string& password) override {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(QString::fromStdString(account));
    const Result r = Run(job);
    if (r == Result::Ok) password = job.textData().toStdString();
    return r;
  }

  Result write(const std::string& account, const std::string& password) override {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(QString::fromStdString(account));
    job.setTextData(QString::fromStdString(password));
    return Run(job);
  }

  Result remove(const std::string& account) override {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(QString::fromStdString(account));
    return Run(job);
  }

 private:
  QString service_;
};

}  // namespace
}  // namespace pp

extern "C" Q_DECL_EXPORT pp::Keyring* ppMakeDesktopKeyring(const char* service) {
  return new pp::SecretServiceKeyring(QString::fromUtf8(service));
}
