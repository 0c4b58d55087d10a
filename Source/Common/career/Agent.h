// The career agent's messages: stored in 'AMSG', filed in the phone inbox,
// shown with a title and a body and answered by the player.
#pragma once

#include "types.h"

// Values run from 1 to 19 without a gap, so a zeroed variable holds none of the types named here.
enum AgentMessageTypeE : s32 {
    AGENTMESSAGETYPE_OK = 1,
    AGENTMESSAGETYPE_HELP = 2,
    AGENTMESSAGETYPE_SPONSOR = 3,
    AGENTMESSAGETYPE_CONTRACT = 4,
    AGENTMESSAGETYPE_SILLLYSEASON = 5,
    AGENTMESSAGETYPE_CHALLENGE = 6,
    AGENTMESSAGETYPE_CHARITY = 7,
    AGENTMESSAGETYPE_TESTINGSESSION = 8,
    AGENTMESSAGETYPE_SKILLPOINTS = 9,
    AGENTMESSAGETYPE_GARAGE = 10,
    AGENTMESSAGETYPE_MERCHANDISE = 11,
    AGENTMESSAGETYPE_RIVALRY = 12,
    AGENTMESSAGETYPE_STANDINGS = 13,
    AGENTMESSAGETYPE_RATINGS = 14,
    AGENTMESSAGETYPE_TEXT = 15,
    AGENTMESSAGETYPE_HEROVILLAIN = 16,
    AGENTMESSAGETYPE_DYNAMICSCENARIO = 17,
    AGENTMESSAGETYPE_LICENSECHALLENGE = 18,
    AGENTMESSAGETYPE_CARUPGRADE = 19,
};

// NONE is 1 here, unlike AGENTRESPONSE_NONE, so a zero-filled subtype does not compare equal to
// it.
enum AgentMessageSubtypeE : s32 {
    AGENTMESSAGESUBTYPE_NONE = 1,
    AGENTMESSAGESUBTYPE_RENEW = 2,
    AGENTMESSAGESUBTYPE_DROP = 3,
    AGENTMESSAGESUBTYPE_WARNING = 4,
    AGENTMESSAGESUBTYPE_UNLOCK = 5,
    AGENTMESSAGESUBTYPE_REPORT = 6,
    AGENTMESSAGESUBTYPE_NEW = 7,
    AGENTMESSAGESUBTYPE_SCHEDULE = 8,
    AGENTMESSAGESUBTYPE_PASS = 9,
    AGENTMESSAGESUBTYPE_FAIL = 10,
    AGENTMESSAGESUBTYPE_SKIP = 11,
};

// Each answer is its own bit, so several fit in one u32: ACCEPT with DECLINE is 0x9. Test such a
// mask with &, since == matches only a single answer.
enum AgentResponseE : u32 {
    AGENTRESPONSE_NONE = 0,
    AGENTRESPONSE_ACCEPT = 0x1,
    AGENTRESPONSE_APOLOGIZE = 0x2,
    AGENTRESPONSE_CONFRONT = 0x4,
    AGENTRESPONSE_DECLINE = 0x8,
    AGENTRESPONSE_OK = 0x10,
};

// Texts written into caller buffers are cut to the size given.
bool AgentAddMessage(AgentMessageTypeE type, AgentMessageSubtypeE subtype, s16 speechID, f32 param1,
                     f32 param2, f32 param3, f32 param4, f32 param5, u8 bForced);
bool AgentAddHelpMessage(s32 iHelpId, bool bMarkAsSent, bool bSendRegardless);
// Parameters come back as f32, the type AgentAddMessage takes them in; whole numbers in that type
// are all exact only up to 16777216.
f32 AgentGetParameter(s16 messageID, s8 n);
u32 AgentGetResponses(s16 messageID);
// Takes one AgentResponseE; OR-ing two answers yields an integer that would need a cast.
void AgentSendResponse(s16 messageID, AgentResponseE response);
void AgentConfrontMessageSendResponse(s16 messageID, AgentResponseE response);
// The void return gives the caller no sign that the text was cut.
void AgentGetSummaryString(s16 messageID, char* buffer, u32 size);
void AgentGetDisplayString(s16 messageID, char* buffer, u32 size);
void ShowdownGetAgentSummaryString(s16 messageID, char* buffer, u32 size);
void ShowdownGetAgentDisplayString(s16 messageID, char* buffer, u32 size);

class ContractManagerC {
  public:
    // Only a declaration, so exactly one source file has to define the instance.
    static ContractManagerC s_Instance;
    // The contract's car name, cut to the buffer.
    void GetCarName(s32 contractId, char* buffer, u32 size);
};
