#include "common/core/XMLPlatform.h"

#include <cstdlib>
#include <mutex>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

using namespace xercesc;

namespace {

// Documents come from other people's files: an external entity or DTD reads as nothing.
class NoExternalEntities : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier* id) override {
        static const XMLByte nothing[1] = {0};
        return new MemBufInputSource(nothing, 0, id != nullptr && id->getSystemId() ? id->getSystemId() : u"");
    }
};

// Turns the first fatal error into an exception instead of a half-built document.
class ThrowOnFatal : public HandlerBase {};

NoExternalEntities* resolver;
ThrowOnFatal* handler;
SecurityManager* security;

void terminate_at_exit() {
    delete resolver;
    delete handler;
    delete security;
    XMLPlatformUtils::Terminate();
}

}  // namespace

void XMLPlatformInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        XMLPlatformUtils::Initialize();
        resolver = new NoExternalEntities;
        handler = new ThrowOnFatal;
        security = new SecurityManager;
        security->setEntityExpansionLimit(10000);
        std::atexit(terminate_at_exit);
    });
}

XercesDOMParser* XMLNewParser() {
    XMLPlatformInit();
    auto* parser = new XercesDOMParser;
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setXMLEntityResolver(resolver);
    parser->setSecurityManager(security);
    parser->setErrorHandler(handler);
    return parser;
}
