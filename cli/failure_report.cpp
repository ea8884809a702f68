/*
 * Rethrows a stored exception so that its type can choose both the printed text and the exit
 * status. Bad input, settings or requests end as kUsage, while link errors and other standard
 * exceptions end as kLinkFailed. The clauses are tried from top to bottom, so a derived type has
 * to stand above its base.
 */
#include "failure_report.h"

#include "cli_options.h"
#include "errors.h"

namespace lumo::cli {

int reportFailure(std::exception_ptr error, FILE* err) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined. A thrown type
        // that no clause below matches goes on to the caller.
        std::rethrow_exception(error);
    } catch (const UsageError& e) {
        std::fprintf(err, "lumo-cli: %s\nTry lumo-cli --help.\n", qPrintable(e.message));
        return kUsage;
    } catch (const ConfigError& e) {
        std::fprintf(err, "lumo-cli: %s\n", qPrintable(e.message));
        return kUsage;
    } catch (const SettingError& e) {
        std::fprintf(err, "lumo-cli: %s\n", e.what());
        return kUsage;
    } catch (const RequestError& e) {
        std::fprintf(err, "lumo-cli: %s\n", e.what());
        return kUsage;
    } catch (const LostReplyError& e) {
        // The window's advice (Refresh, plug in again) is no step here; reading is.
        std::fprintf(err,
                     "lumo-cli: the connection to %s ended after the command was sent and before "
                     "its answer came, so the print server may have carried it out; read it "
                     "again (for example get-system-info) to see what it holds now\n",
                     qPrintable(e.peer()));
        return kLinkFailed;
    } catch (const Error& e) {
        std::fprintf(err, "lumo-cli: %s\n", e.what());
        return kLinkFailed;
    } catch (const std::exception& e) {
        std::fprintf(err, "lumo-cli: %s\n", e.what());
        return kLinkFailed;
    }
}

}  // namespace lumo::cli
