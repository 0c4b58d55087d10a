// The script XML wrappers: documents, nodes and attribute snapshots over an
// installed implementation.
#include "Kyt/KytXml.h"

#include "Kyt/KytArray.h"
#include "KytBuiltInP.h"

using namespace kytbuiltin;

// Gives scripts a view of an XML tree that lives in an installed implementation. A document value
// creates and owns the implementation's document, while node and attribute values point into that
// tree and hold a reference on the document value. Property reads go through a word table to a
// switch, which builds a new wrapper or snapshot on the spot. Writes to a node's name or value and
// to attributes go straight to the implementation. With nothing installed here, documents hold a
// null pointer and reads fall back to undefined, zero, false or the text "null".
IKytXmlImpl* gpKytXmlImpl = nullptr;

namespace {

// Numbering starts at 1, so 0 matches no case in either lookup. Node words and document words
// share one table, so a plain node asked for a document word lands in its default case and returns
// null.
enum {
    kAppendChild = 1,
    kAttributes,
    kChildNodes,
    kCloneNode,
    kFirstChild,
    kHasChildNodes,
    kInsertBefore,
    kLastChild,
    kNextSibling,
    kNodeName,
    kNodeType,
    kNodeValue,
    kParentNode,
    kPreviousSibling,
    kRemoveNode,
    kToString,
    kContentType = 100,
    kCreateElement,
    kCreateTextNode,
    kDocTypeDecl,
    kGetBytesTotal,
    kGetBytesLoaded,
    kIgnoreWhite,
    kLoad,
    kLoaded,
    kParseXml,
    kSend,
    kSendAndLoad,
    kStatus
};

const Word kWords[] = {{"appendChild", kAppendChild},
                       {"attributes", kAttributes},
                       {"childNodes", kChildNodes},
                       {"cloneNode", kCloneNode},
                       {"firstChild", kFirstChild},
                       {"hasChildNodes", kHasChildNodes},
                       {"insertBefore", kInsertBefore},
                       {"lastChild", kLastChild},
                       {"nextSibling", kNextSibling},
                       {"nodeName", kNodeName},
                       {"nodeType", kNodeType},
                       {"nodeValue", kNodeValue},
                       {"parentNode", kParentNode},
                       {"previousSibling", kPreviousSibling},
                       {"removeNode", kRemoveNode},
                       {"toString", kToString},
                       {"contentType", kContentType},
                       {"createElement", kCreateElement},
                       {"createTextNode", kCreateTextNode},
                       {"docTypeDecl", kDocTypeDecl},
                       {"getBytesTotal", kGetBytesTotal},
                       {"getBytesLoaded", kGetBytesLoaded},
                       {"ignoreWhite", kIgnoreWhite},
                       {"load", kLoad},
                       {"loaded", kLoaded},
                       {"parseXml", kParseXml},
                       {"send", kSend},
                       {"sendAndLoad", kSendAndLoad},
                       {"status", kStatus}};

// A missing text becomes the four-letter string "null", not a script null, so a script cannot tell
// it from real text that reads "null".
KytValue* TextOrNull(const char* sz) {
    return KytString::Create(sz ? sz : "null");
}

// Overwrites the slot without releasing what was there, so it suits a slot that is still empty, as
// in the constructors.
void Hold(KytValue*& pSlot, KytValue* p) {
    pSlot = p;
    if (p) p->AddRef();
}

void Drop(KytValue*& pSlot) {
    if (KytValue* p = pSlot) {
        // The slot is emptied before the release, so code that runs during the release cannot
        // reach the value through it again.
        pSlot = nullptr;
        p->Release();
    }
}

void Mark(KytValue* p) {
    if (p && !p->getGCMark()) {
        // The mark is set before the references are followed, so a cycle that leads back to this
        // value stops here.
        p->setGCMark(true);
        p->RegisterReferences();
    }
}

// A document of a value of the document kind only.
IKytXml* Document(KytValue* pThis) {
    // The cast relies on a document value's pointer coming from CreateDocument. The result is also
    // null when no implementation made a document, so callers test it.
    return pThis && pThis->isXml() ? static_cast<IKytXml*>(pThis->c_xml()->pIXmlNode) : nullptr;
}

} // namespace

// ---- nodes

KytNativeFunction* KytXmlNode::psMethod_appendChild;
KytNativeFunction* KytXmlNode::psMethod_cloneNode;
KytNativeFunction* KytXmlNode::psMethod_hasChildNodes;
KytNativeFunction* KytXmlNode::psMethod_insertBefore;
KytNativeFunction* KytXmlNode::psMethod_removeNode;
KytNativeFunction* KytXmlNode::psMethod_toString;

KytXmlNode::KytXmlNode(IKytXmlNode* pNode, KytValue* pDocument)
    : KytXmlNode(KytVFT_XmlNode, pNode, pDocument) {}

KytXmlNode::KytXmlNode(KytVirtualFunctionTable_Indices eType, IKytXmlNode* pNode, KytValue* pDocument)
    : KytObject(eType, kHashSize), pIXmlNode(pNode), paChildNodes(nullptr), mpDocument(nullptr) {
    // This reference keeps the document value, and with it the tree that pNode points into, from
    // being released while the wrapper lives. A document passes null for itself, since a reference
    // to itself would never drop.
    Hold(mpDocument, pDocument);
}

void KytXmlNode::CleanNativeFunctions() {
    CleanMethod(psMethod_appendChild);
    CleanMethod(psMethod_cloneNode);
    CleanMethod(psMethod_hasChildNodes);
    CleanMethod(psMethod_insertBefore);
    CleanMethod(psMethod_removeNode);
    CleanMethod(psMethod_toString);
}

// Returns null for a name it does not know and undefined for a known one with nothing behind it;
// KytXml's lookup relies on null or undefined to go on to its own words. Wrappers are made anew on
// each read, so reading firstChild twice gives two distinct values for the same node.
KytValue* KytXmlNode::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    IKytXmlNode* n = pIXmlNode;
    // Wrappers made here hold the document: this value when it is one.
    KytValue* pDoc = mpDocument ? mpDocument : this;
    auto Wrap = [&](IKytXmlNode* p) -> KytValue* {
        if (!p) return gpUndefinedValue;
        auto* w = new KytXmlNode(p, pDoc);
        return w ? w : gpUndefinedValue;
    };
    switch (FindWord(kWords, pName)) {
    case kAppendChild:
        return Method(psMethod_appendChild, doNothing);
    case kCloneNode:
        return Method(psMethod_cloneNode, doNothing);
    case kHasChildNodes:
        return Method(psMethod_hasChildNodes, hasChildNodes);
    case kInsertBefore:
        return Method(psMethod_insertBefore, doNothing);
    case kRemoveNode:
        return Method(psMethod_removeNode, doNothing);
    case kToString:
        return Method(psMethod_toString, toString);
    case kAttributes: {
        // A missing node still yields an attributes object, just an empty one, unlike childNodes,
        // which gives undefined.
        auto* a = new KytXmlAttributes(n, pDoc);
        if (!a) return gpUndefinedValue;
        if (n) {
            const char* szName = nullptr;
            const char* szValue = nullptr;
            n->GetFirstAttribute(&szName, &szValue);
            while (szName && szValue) {
                ZoStringC sName(szName);
                // The pair goes directly into the hash because objectMemberSet would send it back
                // to the node and store nothing here.
                a->mNativeHash.Set(&sName, KytString::Create(szValue));
                // Both pointers are cleared first, so an implementation that leaves them untouched
                // at the end of the list still ends the loop.
                szName = szValue = nullptr;
                n->GetNextAttribute(&szName, &szValue);
            }
        }
        return a;
    }
    case kChildNodes: {
        if (!n) return gpUndefinedValue;
        auto* a = new KytArray();
        if (!a) return gpUndefinedValue;
        s32 i = 0;
        // The array is a snapshot in child order with indices from 0: three children give 0, 1 and
        // 2. A node without children gives an empty array, and later changes to the tree do not
        // show in it.
        for (IKytXmlNode* c = n->StartChildWalk(); c; c = n->NextChildOfWalk())
            a->set(i++, Wrap(c));
        return a;
    }
    case kFirstChild:
        return n ? Wrap(n->GetFirstChild()) : gpUndefinedValue;
    case kLastChild:
        return n ? Wrap(n->GetLastChild()) : gpUndefinedValue;
    case kNextSibling:
        return n ? Wrap(n->GetNextSibling()) : gpUndefinedValue;
    case kPreviousSibling:
        return n ? Wrap(n->GetPreviousSibling()) : gpUndefinedValue;
    case kParentNode:
        return n ? Wrap(n->GetParentNode()) : gpUndefinedValue;
    case kNodeName:
        return TextOrNull(n ? n->GetNodeName() : nullptr);
    case kNodeValue:
        return TextOrNull(n ? n->GetNodeValue() : nullptr);
    case kNodeType:
        return n ? static_cast<KytValue*>(KytInteger::Create(n->GetNodeType())) : gpUndefinedValue;
    default:
        return nullptr;
    }
}

// Returns true on every path, so an assignment that is not taken is dropped without being reported
// as a failure. A document value is refused too, as its kind is not the plain node kind, and a
// number is not converted to text.
bool KytXmlNode::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    // Only nodes take their name and value; nothing else is stored.
    if (getVtblIndex() != KytVFT_XmlNode || !pIXmlNode || !pName || !pName->IsValid() || !pValue) return true;
    if (!pValue->getIsDefined() || pValue->getVtblIndex() != KytVFT_StringValue) return true;
    if (pName->EqualNoCase("NodeName"))
        pIXmlNode->SetNodeName(pValue->c_string()->str.c_str());
    else if (pName->EqualNoCase("NodeValue"))
        pIXmlNode->SetNodeValue(pValue->c_string()->str.c_str());
    return true;
}

void KytXmlNode::PreDestroy() {
    // A node wrapper does not own its node, so it forgets the pointer and deletes nothing;
    // KytXml::PreDestroy does the deleting.
    pIXmlNode = nullptr;
}

void KytXmlNode::DestroyGCPointers() {
    Drop(mpDocument);
    KytObject::DestroyGCPointers();
}

void KytXmlNode::RegisterReferences() {
    KytObject::RegisterReferences();
    // Marking the document here lets a script keep just a node and still have its tree survive a
    // collection.
    Mark(mpDocument);
}

KytValue* KytXmlNode::hasChildNodes(KytValue* pThis, int) {
    if (!pThis || !pThis->isXmlNode() || !pThis->c_xmlnode()->pIXmlNode) return KytBoolean::Create(false);
    return KytBoolean::Create(pThis->c_xmlnode()->pIXmlNode->HasChildNodes() != 0);
}

KytValue* KytXmlNode::toString(KytValue* pThis, int) {
    if (!pThis || !pThis->isXmlNode()) return gpUndefinedValue;
    IKytXmlNode* n = pThis->c_xmlnode()->pIXmlNode;
    return TextOrNull(n ? n->Serialise() : nullptr);
}

KytValue* KytXmlNode::doNothing(KytValue*, int) {
    return gpUndefinedValue;
}

// ---- documents

KytNativeFunction* KytXml::psMethod_getBytesTotal;
KytNativeFunction* KytXml::psMethod_getBytesLoaded;
KytNativeFunction* KytXml::psMethod_load;
KytNativeFunction* KytXml::psMethod_parseXml;

// A source that is not a defined string is passed on as null rather than converted.
KytXml::KytXml(KytValue* pSource) : KytXmlNode(KytVFT_Xml, nullptr, nullptr) {
    const char* szSource = nullptr;
    if (pSource && pSource->getIsDefined() && pSource->getVtblIndex() == KytVFT_StringValue)
        szSource = pSource->c_string()->str.c_str();
    if (gpKytXmlImpl) pIXmlNode = gpKytXmlImpl->CreateDocument(szSource);
}

// The base class's method slots are not cleaned here; KytShutdown calls
// KytXmlNode::CleanNativeFunctions separately.
void KytXml::CleanNativeFunctions() {
    CleanMethod(psMethod_getBytesTotal);
    CleanMethod(psMethod_getBytesLoaded);
    CleanMethod(psMethod_load);
    CleanMethod(psMethod_parseXml);
}

KytValue* KytXml::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    // The value takes the plain node kind while the base lookup runs. The document kind must come
    // back before anything else runs, since Document() accepts no other, so no return may be
    // placed between the two switches.
    setVtblIndex(KytVFT_XmlNode);
    KytValue* v = KytXmlNode::objectMemberLookup(pContext, pName);
    setVtblIndex(KytVFT_Xml);
    // A defined result from the node words wins. Null or undefined goes on to the document words,
    // and a name unknown there too gives back the base's own answer.
    if (v && v->getIsDefined()) return v;
    IKytXml* d = static_cast<IKytXml*>(pIXmlNode);
    switch (FindWord(kWords, pName)) {
    case kContentType:
        return TextOrNull(d ? d->GetContentType() : nullptr);
    case kDocTypeDecl:
        return TextOrNull(d ? d->GetDocTypeDecl() : nullptr);
    case kGetBytesTotal:
        return Method(psMethod_getBytesTotal, getBytesTotal);
    case kGetBytesLoaded:
        return Method(psMethod_getBytesLoaded, getBytesLoaded);
    case kLoad:
        return Method(psMethod_load, load);
    case kParseXml:
        return Method(psMethod_parseXml, parseXml);
    case kIgnoreWhite:
        return KytBoolean::Create(d && d->GetIgnoreWhite() != 0);
    case kLoaded:
        return KytBoolean::Create(d && d->GetLoaded() != 0);
    case kStatus:
        return KytInteger::Create(d ? d->GetStatus() : 0);
    default:
        return v;
    }
}

void KytXml::PreDestroy() {
    if (IKytXmlNode* p = pIXmlNode) {
        // The pointer is cleared before the delete, so nothing reached during the delete can use
        // the dying document through this value, and a second call does nothing.
        pIXmlNode = nullptr;
        delete p;
    }
}

KytValue* KytXml::getBytesTotal(KytValue* pThis, int) {
    IKytXml* d = Document(pThis);
    return KytInteger::Create(d ? d->GetBytesTotal() : 0);
}

KytValue* KytXml::getBytesLoaded(KytValue* pThis, int) {
    IKytXml* d = Document(pThis);
    return KytInteger::Create(d ? d->GetBytesLoaded() : 0);
}

KytValue* KytXml::load(KytValue* pThis, int nArgs) {
    IKytXml* d = Document(pThis);
    KytValue* a = Arg(nArgs, 0);
    // The argument count is tested before the argument is touched. A call without a string does
    // nothing, and the outcome of the load is not returned: the script reads it through loaded and
    // status.
    if (d && nArgs >= 1 && a->getIsDefined() && a->getVtblIndex() == KytVFT_StringValue)
        d->Load(a->c_string()->str.c_str());
    return gpUndefinedValue;
}

KytValue* KytXml::parseXml(KytValue* pThis, int nArgs) {
    IKytXml* d = Document(pThis);
    KytValue* a = Arg(nArgs, 0);
    if (d && nArgs >= 1 && a->getIsDefined() && a->getVtblIndex() == KytVFT_StringValue)
        d->Parse(a->c_string()->str.c_str());
    return gpUndefinedValue;
}

// ---- attribute snapshots

KytXmlAttributes::KytXmlAttributes(IKytXmlNode* pNode, KytValue* pDocument)
    : KytObject(KytVFT_XmlAttributes, kHashSize), pIXmlNode(pNode), mpDocument(nullptr) {
    Hold(mpDocument, pDocument);
}

// Writes through to the node and leaves the hash alone, so this snapshot keeps its old value and a
// fresh read of attributes is needed to see the new one. Values that are not strings are dropped,
// yet the result is still true.
bool KytXmlAttributes::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    if (pIXmlNode && pName && pName->IsValid() && pValue && pValue->getIsDefined() &&
        pValue->getVtblIndex() == KytVFT_StringValue)
        pIXmlNode->SetAttribute(pName->c_str(), pValue->c_string()->str.c_str());
    return true;
}

void KytXmlAttributes::PreDestroy() {
    pIXmlNode = nullptr;
}

void KytXmlAttributes::DestroyGCPointers() {
    Drop(mpDocument);
    KytObject::DestroyGCPointers();
}

void KytXmlAttributes::RegisterReferences() {
    KytObject::RegisterReferences();
    Mark(mpDocument);
}
