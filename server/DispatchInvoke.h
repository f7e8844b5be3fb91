// IDispatch for _Kestrix driven by the member table: names to dispatch
// identifiers, and late-bound calls coerced and passed to the dual
// interface's table of functions.
#pragma once

#include "server/KestrixInterfaces.h"

namespace velmora::server {

// GetIDsOfNames: names[0] is a member, the rest are its parameters; all are
// matched without regard to ASCII case.
com::HRESULT NamesToDispatchIds(com::LPOLESTR* names, com::UINT name_count, com::DISPID* dispids) noexcept;

// Invoke without the interface check: finds the member, checks the kind of
// call and the arguments, coerces them and calls the member on `control`. A
// member that failed with a control error comes back as DISP_E_EXCEPTION
// with `exception` filled.
com::HRESULT InvokeMember(com::_Kestrix& control, com::DISPID member, com::WORD flags, com::DISPPARAMS* params,
                          com::VARIANT* result, com::EXCEPINFO* exception, com::UINT* bad_argument);

}  // namespace velmora::server
