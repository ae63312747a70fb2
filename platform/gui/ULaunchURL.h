// Opening a URL in the user's browser or mail program, and the URL of the application's
// resources folder (the local help lies below it). The URL goes to the platform's URL opener as
// one argument, never through a shell; tests install an opener of their own.
#pragma once

#include <QString>
#include <functional>

#include "platform/base/MacTypes.h"

// Answers whether the URL could be handed on.
using URLOpener = std::function<bool(const QString& url)>;

// Installs the opener (an empty one restores the platform's) and answers the one before.
URLOpener SetURLOpener(URLOpener opener);

// 0 when the opener took the URL; -50 for a null or empty URL; -1 when it refused it.
OSStatus LaunchURL(const char* url);
// The same for a length-prefixed string.
OSStatus LaunchURLPString(ConstStr255Param url);

// The file URL of the application's resources folder, "Resources" beside the program, ending in
// "/"; -1 (out empty) when there is no application object.
OSStatus GetResourcesFolderURL(QString& outURL);
