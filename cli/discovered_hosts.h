#pragma once
// The addresses the last discover heard, kept for bash completion of --host and --hosts.
#include <QString>
#include <QStringList>

namespace lumo::cli {

// Replaces the list of addresses in $XDG_CACHE_HOME/lumo-config/discovered-hosts
// (~/.cache/lumo-config/... without it), where packaging/completion/lumo-cli reads it, one a
// line: written to a temporary file that is then renamed over the old list, so the completion
// never reads half a list. Returns why it could not be kept: empty when kept, or when there is
// no cache folder to keep it in (a home that cannot be written is no reason to trouble each
// discover).
QString keepDiscoveredHosts(const QStringList& addresses);

}  // namespace lumo::cli
