// ITypeLib and ITypeInfo over the type descriptions.
#include "server/TypeLibrary.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "server/Automation.h"
#include "server/Boundary.h"
#include "server/KestrixObject.h"
#include "server/ServerState.h"
#include "server/Text.h"
#include "server/TypeDescription.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

// Declared ahead because a type info refers to its library while the library owns its type infos.
// Methods that call into the library are defined after both classes.
class TypeLibraryObject;

// Describes one type of the library. It has no reference count of its own: AddRef and Release
// count on the library, so a host that holds one type info keeps the library and its other type
// infos alive too.
class TypeInfoObject final : public ITypeInfo {
 public:
  TypeInfoObject(TypeLibraryObject& library, UINT index, TypeDescription description);
  // A copy's function records would still point into the parameter arrays of the object it was
  // copied from.
  TypeInfoObject(const TypeInfoObject&) = delete;
  TypeInfoObject& operator=(const TypeInfoObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {{&IID_IUnknown, this}, {&IID_ITypeInfo, this}});
  }
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = &attributes_;
    return S_OK;
  }
  HRESULT GetTypeComp(ITypeComp** compiler) override {
    if (compiler) *compiler = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** description) override {
    if (!description) return E_POINTER;
    *description = nullptr;
    if (index >= functions_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *description = &functions_[index];
    return S_OK;
  }
  HRESULT GetVarDesc(UINT, VARDESC** description) override {
    if (!description) return E_POINTER;
    *description = nullptr;
    // No type here has variables and cVars stays 0 in the attributes, so there is no valid index.
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // Writes the function's name first and its parameters' names after it, at most max_names in all.
  // For a function with two parameters and a max_names of 2, the host gets the function's name and
  // the first parameter's, and a count of 2.
  HRESULT GetNames(MEMBERID member, BSTR* names, UINT max_names, UINT* name_count) override {
    return Guarded([&]() -> HRESULT {
      RequirePointer(names);
      RequirePointer(name_count);
      *name_count = 0;
      const FunctionDescription* function = FindFunction(member);
      if (!function) return TYPE_E_ELEMENTNOTFOUND;
      std::vector<std::u16string_view> all{function->name};
      for (const ParameterDescription& parameter : function->parameters) all.push_back(parameter.name);
      // Every BSTR is made before one is handed out. If an allocation throws part way, this vector
      // frees those already made and the host's array is untouched.
      std::vector<UniqueBstr> made;
      for (std::size_t i = 0; i < all.size() && i < max_names; ++i) made.push_back(MakeBstr(all[i]));
      for (std::size_t i = 0; i < made.size(); ++i) names[i] = made[i].release();
      *name_count = static_cast<UINT>(made.size());
      return S_OK;
    });
  }
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override {
    if (!reference) return E_POINTER;
    // Only the class lists implemented types, so on the other types each index is refused.
    if (index >= description_.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *reference = description_.implemented[index].reference;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, std::int32_t* flags) override {
    if (!flags) return E_POINTER;
    if (index >= description_.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = description_.implemented[index].flags;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT name_count, MEMBERID* members) override;
  HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* bad_argument) override {
    // Lets both _Kestrix and __Kestrix through; the class and the alias have no members to call.
    if (description_.kind != TKIND_DISPATCH) return TYPE_E_WRONGTYPEKIND;
    if (!instance) return E_INVALIDARG;
    // The instance is an interface pointer of this type, so its IDispatch.
    return static_cast<IDispatch*>(instance)->Invoke(member, IID_NULL, 0, flags, params, result, exception,
                                                     bad_argument);
  }
  HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc_string, DWORD* help_context,
                           BSTR* help_file) override {
    return Guarded([&]() -> HRESULT {
      std::u16string_view found;
      // MEMBERID_NIL asks about the type itself rather than one of its members.
      if (member == MEMBERID_NIL) {
        found = description_.name;
      } else if (const FunctionDescription* function = FindFunction(member)) {
        found = function->name;
      } else {
        return TYPE_E_ELEMENTNOTFOUND;
      }
      // Made before the outputs are written, so a failed allocation leaves them as they were. Each
      // output may be null when the host does not want it.
      UniqueBstr made_name = name ? MakeBstr(found) : UniqueBstr();
      if (name) *name = made_name.release();
      if (doc_string) *doc_string = nullptr;
      if (help_context) *help_context = 0;
      if (help_file) *help_file = nullptr;
      return S_OK;
    });
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** type_info) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return Guarded([&]() -> HRESULT {
      RequirePointer(object);
      *object = nullptr;
      if (description_.kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
      if (outer) return CLASS_E_NOAGGREGATION;
      // Adopt takes over the reference that Create returned, and QueryInterface adds the host's
      // own. The adopted one is dropped on return, so when riid is refused the new control is not
      // kept.
      ComPtr<IUnknown> control = ComPtr<IUnknown>::Adopt(KestrixObject::Create());
      return control->QueryInterface(riid, object);
    });
  }
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (!mops) return E_POINTER;
    *mops = nullptr;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
  // The records live as long as the type info: nothing to free.
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

  const TypeDescription& description() const noexcept { return description_; }

 private:
  // Searches in table order, so if a property's get and put share one MEMBERID, the first of them
  // is the one found.
  const FunctionDescription* FindFunction(MEMBERID member) const {
    for (const FunctionDescription& function : description_.functions) {
      if (function.member == member) return &function;
    }
    return nullptr;
  }

  // A plain reference, not a counted one: the library owns this object, and a count held here
  // would keep the library's own count from ever reaching 0.
  TypeLibraryObject& library_;
  UINT index_;
  TypeDescription description_;
  TYPEATTR attributes_{};
  // These records are what GetFuncDesc hands out by address. Their parameter pointers lead into
  // parameters_, whose by-reference entries lead on into pointees_, so none of the three may
  // change after the constructor.
  std::vector<FUNCDESC> functions_;
  std::vector<std::vector<ELEMDESC>> parameters_;  // one array per function
  std::vector<std::vector<TYPEDESC>> pointees_;    // what by-reference parameters point at
};

// The one counted object behind the library and its type infos. Its count starts at 1 in
// ServerObject, and the last release, whether made here or through a type info, destroys them all
// together, after the outermost server call if one is running.
class TypeLibraryObject final : public ITypeLib, public ServerObject {
 public:
  TypeLibraryObject() {
    std::vector<TypeDescription> descriptions = DescribeVelmoraTypes();
    for (UINT i = 0; i < descriptions.size(); ++i) {
      // The type info only stores the reference to this half-built library and does not call it
      // from its constructor. The index i becomes both its HREFTYPE and the index that
      // GetContainingTypeLib reports.
      infos_.push_back(std::make_unique<TypeInfoObject>(*this, i, std::move(descriptions[i])));
    }
    attributes_.guid = kVelmoraTypeLibraryId;
    attributes_.lcid = 0;
    attributes_.syskind = SYS_64BIT;
    attributes_.wMajorVerNum = kLibraryMajorVersion;
    attributes_.wMinorVerNum = kLibraryMinorVersion;
    attributes_.wLibFlags = LIBFLAG_FCONTROL;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {{&IID_IUnknown, this}, {&IID_ITypeLib, this}});
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override { return ReleaseReference(); }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** type_info) override {
    if (!type_info) return E_POINTER;
    *type_info = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    // The host releases the pointer it gets, so it needs a reference; this one lands on the
    // library's count.
    infos_[index]->AddRef();
    *type_info = infos_[index].get();
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_POINTER;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = infos_[index]->description().kind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** type_info) override {
    if (!type_info) return E_POINTER;
    *type_info = nullptr;
    for (UINT i = 0; i < infos_.size(); ++i) {
      // Compares each type's own identifier, so the alias's identifier finds the alias and not the
      // interface it stands for. GetTypeInfo adds the reference.
      if (infos_[i]->description().guid == guid) return GetTypeInfo(i, type_info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = &attributes_;
    return S_OK;
  }
  HRESULT GetTypeComp(ITypeComp** compiler) override {
    if (compiler) *compiler = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                           BSTR* help_file) override {
    return Guarded([&]() -> HRESULT {
      // Index -1 stands for the library itself, 0 and up for its types. The size is cast to a
      // signed type because comparing -1 with an unsigned size would turn it into a huge number.
      if (index < -1 || index >= static_cast<std::int32_t>(infos_.size())) return TYPE_E_ELEMENTNOTFOUND;
      UniqueBstr made_name;
      UniqueBstr made_doc;
      if (index == -1) {
        if (name) made_name = MakeBstr(kLibraryName);
        if (doc_string) made_doc = MakeBstr(kLibraryHelpString);
      } else if (name) {
        made_name = MakeBstr(infos_[static_cast<std::size_t>(index)]->description().name);
      }
      // Both strings exist by now, so a failure while making the second one frees the first and
      // writes nothing to the host. For a type the doc string is null.
      if (name) *name = made_name.release();
      if (doc_string) *doc_string = made_doc.release();
      if (help_context) *help_context = 0;
      if (help_file) *help_file = nullptr;
      return S_OK;
    });
  }
  // True when `name` (any ASCII case) names the library, a type, a member or
  // a parameter; the name is then rewritten in the library's own case.
  HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
    if (!name || !found) return E_POINTER;
    *found = 0;
    const std::u16string_view wanted = TerminatedText(name);
    const auto match = [&](std::u16string_view candidate) {
      // The first match wins and later candidates are skipped. The order is the library, then each
      // type followed by its members, each with its parameters.
      if (*found || !EqualsIgnoringCase(candidate, wanted)) return;
      // A match has the candidate's length, so this overwrites exactly the name's characters and
      // leaves the terminating zero in place. "VELMORA" becomes "Velmora" by copying 7 units, 14
      // bytes.
      std::memcpy(name, candidate.data(), candidate.size() * sizeof(OLECHAR));
      *found = 1;
    };
    match(kLibraryName);
    for (const auto& info : infos_) {
      const TypeDescription& type = info->description();
      match(type.name);
      for (const FunctionDescription& function : type.functions) {
        match(function.name);
        for (const ParameterDescription& parameter : function.parameters) match(parameter.name);
      }
    }
    return S_OK;
  }
  HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return E_NOTIMPL; }
  void ReleaseTLibAttr(TLIBATTR*) override {}

 private:
  // Held by pointer so that each type info keeps its address when the vector grows; hosts hold
  // that address.
  std::vector<std::unique_ptr<TypeInfoObject>> infos_;
  TLIBATTR attributes_{};
};

TypeInfoObject::TypeInfoObject(TypeLibraryObject& library, UINT index, TypeDescription description)
    : library_(library), index_(index), description_(std::move(description)) {
  // Read from the member from here on, since the parameter named description has been moved from.
  attributes_.guid = description_.guid;
  attributes_.lcid = 0;
  attributes_.memidConstructor = MEMBERID_NIL;
  attributes_.memidDestructor = MEMBERID_NIL;
  attributes_.cbSizeInstance = sizeof(void*);
  attributes_.typekind = description_.kind;
  // GetFuncDesc accepts indexes below functions_.size(), which equals this count because the loop
  // below adds one record for each function.
  attributes_.cFuncs = static_cast<WORD>(description_.functions.size());
  attributes_.cImplTypes = static_cast<WORD>(description_.implemented.size());
  attributes_.cbSizeVft = description_.vtable_size_bytes;
  attributes_.cbAlignment = alignof(void*);
  attributes_.wTypeFlags = description_.flags;
  attributes_.wMajorVerNum = kLibraryMajorVersion;
  attributes_.wMinorVerNum = kLibraryMinorVersion;
  if (description_.alias_of) {
    // The alias is expressed as a user-defined type whose HREFTYPE a host passes to
    // GetRefTypeInfo: Kestrix___v0 gives 0, which is _Kestrix.
    attributes_.tdescAlias.vt = VT_USERDEFINED;
    attributes_.tdescAlias.hreftype = *description_.alias_of;
  }

  for (const FunctionDescription& function : description_.functions) {
    // Both arrays get their full size at once because addresses inside them are stored below. When
    // the outer vectors grow later, the inner ones are moved and keep their buffers, so those
    // addresses stay valid.
    std::vector<TYPEDESC>& pointees = pointees_.emplace_back(function.parameters.size());
    std::vector<ELEMDESC>& parameters = parameters_.emplace_back(function.parameters.size());
    for (std::size_t p = 0; p < function.parameters.size(); ++p) {
      const ParameterDescription& parameter = function.parameters[p];
      ELEMDESC& element = parameters[p];
      std::memset(&element, 0, sizeof element);
      // A by-reference VT_BOOL, for example, becomes VT_PTR with lptdesc leading to an entry that
      // holds VT_BOOL, flagged in and out. A by-value one is VT_BOOL itself, flagged in only.
      if (parameter.by_reference) {
        pointees[p].vt = parameter.type;
        element.tdesc.vt = VT_PTR;
        element.tdesc.lptdesc = &pointees[p];
        element.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
      } else {
        element.tdesc.vt = parameter.type;
        element.paramdesc.wParamFlags = PARAMFLAG_FIN;
      }
    }
    FUNCDESC record;
    // Fields not set below, such as the counts of optional parameters and of status codes, must
    // read as 0.
    std::memset(&record, 0, sizeof record);
    record.memid = function.member;
    // data() on an empty vector need not be null, so the case without parameters is written out.
    record.lprgelemdescParam = parameters.empty() ? nullptr : parameters.data();
    record.funckind = FUNC_DISPATCH;
    record.invkind = function.invoke_kind;
    record.callconv = CC_CDECL;
    record.cParams = static_cast<std::int16_t>(function.parameters.size());
    record.oVft = function.vtable_offset_bytes;
    record.elemdescFunc.tdesc.vt = function.result_type;
    functions_.push_back(record);
  }
}

ULONG TypeInfoObject::AddRef() { return library_.AddRef(); }
// This may be the release that destroys the library, and this object with it, so nothing may touch
// the type info afterwards.
ULONG TypeInfoObject::Release() { return library_.Release(); }

// The first name is a member, the others are parameters of that member, and a parameter's
// identifier is its position. A member's name followed by its second parameter's name gives the
// member's dispid and 1.
HRESULT TypeInfoObject::GetIDsOfNames(LPOLESTR* names, UINT name_count, MEMBERID* members) {
  if (name_count == 0) return E_INVALIDARG;
  if (!names || !members) return E_POINTER;
  // Positions start at 0, so DISPID_UNKNOWN, which is -1, still marks a name without a match when
  // the loop below checks for it.
  for (UINT i = 0; i < name_count; ++i) members[i] = DISPID_UNKNOWN;
  const std::u16string_view wanted = TerminatedText(names[0]);
  for (const FunctionDescription& function : description_.functions) {
    if (!EqualsIgnoringCase(function.name, wanted)) continue;
    members[0] = function.member;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < name_count; ++i) {
      for (std::size_t p = 0; p < function.parameters.size(); ++p) {
        if (EqualsIgnoringCase(function.parameters[p].name, TerminatedText(names[i]))) {
          members[i] = static_cast<MEMBERID>(p);
        }
      }
      // The search goes on after an unknown parameter, so the host still gets the identifiers of
      // the names that were found along with the error.
      if (members[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE reference, ITypeInfo** type_info) {
  // An HREFTYPE is the type's index, so GetTypeInfo does the null and range checks and adds the
  // reference.
  return library_.GetTypeInfo(reference, type_info);
}

HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  if (!library) return E_POINTER;
  // The reference belongs to the host, which releases the library pointer it receives. The index
  // is optional, the library pointer is not.
  library_.AddRef();
  *library = &library_;
  if (index) *index = index_;
  return S_OK;
}

}  // namespace

ComPtr<ITypeLib> MakeTypeLibrary() {
  auto made = std::make_unique<TypeLibraryObject>();
  // Ownership passes from the unique_ptr to the reference count: Adopt takes the initial count of
  // 1 without adding to it. Each call builds a separate library with its own type infos.
  return ComPtr<ITypeLib>::Adopt(made.release());
}

}  // namespace velmora::server

namespace velmora::com {

// Detach passes that one reference on to the host, so the library lives until the host's last
// release.
extern "C" HRESULT VelmoraGetTypeLibrary(ITypeLib** library) {
  return server::Guarded([&] {
    server::RequirePointer(library);
    *library = nullptr;
    *library = server::MakeTypeLibrary().Detach();
  });
}

}  // namespace velmora::com
