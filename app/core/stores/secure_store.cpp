/*
 * Carries each secure-store operation out as one keychain job that lives in the operation's own
 * coroutine frame: the job is set up, run to its end, and only then asked for its error. A missing
 * entry is a normal outcome for reading and removing, while other errors become a SecureStoreError
 * naming the operation.
 */
#include "core/stores/secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace tavro::app {

namespace {

// Runs a keychain job to its end. The job is owned here (not auto-deleted) so it outlives the wait.
template <typename JobType>
QCoro::Task<> runJob(JobType &job) {
    // Callers read the error and the text after the wait, when a self-deleting job could already
    // be gone.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QKeychain::Job &job, const char *what) {
    throw SecureStoreError(std::string(what) + " failed: " + job.errorString().toStdString());
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString name) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(name);
    co_await runJob(job);
    // Tested before the general error check, otherwise an entry that was never written would throw
    // instead of giving nothing.
    if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job.error() != QKeychain::NoError) fail(job, "secure store read");
    co_return job.textData();
}

QCoro::Task<> KeychainSecureStore::write(QString name, QString value) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(name);
    job.setTextData(value);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError) fail(job, "secure store write");
}

QCoro::Task<> KeychainSecureStore::remove(QString name) {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(name);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) fail(job, "secure store delete");
}

} // namespace tavro::app
