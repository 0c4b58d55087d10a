/*
 * Reads and writes the career balance straight in the 'CNLB' column of 'RAEC', keeping no copy in
 * memory.
 */
#include "EconomyManager.h"

#include "V3DbStmt.h"

s32 EconomyManagerC::GetBalance() {
    s32 balance = 0;
    VDbCompilePerformOp(nullptr, "select 'CNLB' into \x82 from 'RAEC'\n", &balance);
    return balance;
}

void EconomyManagerC::SetBalance(s32 iNewBalance) {
    // Bounds the stored balance to nine digits either way.
    if (iNewBalance > 999999999) iNewBalance = 999999999;
    if (iNewBalance < -999999999) iNewBalance = -999999999;
    VDbCompilePerformOp(nullptr, "update 'RAEC' set 'CNLB' = \x82\n", iNewBalance);
}

void EconomyManagerC::Deposit(s32, u32, SeriesE) {}
