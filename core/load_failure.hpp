// What the shell makes of a page that could not be loaded: whether it shows its own error page,
// and whether the page is loaded again on its own once the network is back. A pure rule: the
// engine's errors are sorted into these kinds by the caller.
#pragma once

namespace quillmere
{
enum class LoadFailure
{
    stopped,     // the load was cancelled or replaced (a new address, a download): no page
    refused,     // the server refused the connection
    notFound,    // the host's name could not be resolved
    timedOut,    // the server did not answer in time
    unreachable, // no network, or no route to the host
    noFile,      // a local file that is not there
    other,       // any other failure of the network or the page's content
};

// Whether a failure shows the shell's error page in place of the page.
bool showsErrorPage(LoadFailure failure) noexcept;

// Whether an error page for `failure` loads its page again on its own when the network comes
// back: only a failure that a network can end.
bool retriesWhenOnline(LoadFailure failure) noexcept;
} // namespace quillmere
