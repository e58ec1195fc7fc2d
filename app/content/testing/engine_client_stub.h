#pragma once
// A base for the engine clients of content-service tests: every operation fails as "not scripted", so a
// test overrides only the operations its service is meant to call and learns of any other call.

#include "tavro_engine/tavro_engine_client.h"

#include <stdexcept>

namespace tavro::app::testing {

class EngineClientStub : public TavroEngineClient {
public:
    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter) override { throw notScripted("listSources"); }
    QCoro::Task<PreparedStream> resolveSource(QString, QString, EngineJson) override { throw notScripted("resolveSource"); }
    QCoro::Task<EngineJson> invokeSource(QString, EngineJson) override { throw notScripted("invokeSource"); }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest) override {
        throw notScripted("selectFastestStream");
    }
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString, std::optional<QString>) override {
        throw notScripted("preparePlaylistRewrite");
    }
    QCoro::Task<> closeSession(QString) override { throw notScripted("closeSession"); }
    QCoro::Task<QString> convertSubtitle(QByteArray) override { throw notScripted("convertSubtitle"); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString) override { throw notScripted("parseIptvM3u"); }
    QCoro::Task<SyncAllResult> syncAll() override { throw notScripted("syncAll"); }

protected:
    static std::logic_error notScripted(const char *operation) {
        return std::logic_error(std::string("engine operation not scripted: ") + operation);
    }
};

} // namespace tavro::app::testing
