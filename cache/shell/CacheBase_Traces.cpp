#include "cache/shell/CacheBase_Traces.h"

#include "Framework/Core/eslapi/XTVTrace.h"

namespace pv {

void change_upstream_disabled_ports_trace_t::describe()
{
    setDefaults("change_upstream_disabled_ports", "This reports a bitmap of which upstream ports of the cache are "
                                                  "_disabled_ and so we won't sends snoop requests to them.");
    add_field("old_bitmap", "The bitmap of upstream ports that are disabled.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("new_bitmap", "The bitmap of upstream ports that are disabled.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void change_dvm_disabled_ports_trace_t::describe()
{
    setDefaults("change_dvm_disabled_ports", "This reports a bitmap of which ports are disabled to receive DVM "
                                             "messages.");
    add_field("old_bitmap", "The old bitmap of disabled ports", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("new_bitmap", "The new bitmap of disabled ports", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

} // namespace pv
