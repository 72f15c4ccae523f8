#pragma once
// The asset book: the personal asset manager's store of starting capital,
// cash and held positions, one chart document in data/grzcglq.xml beside the
// program, written whole as UTF-16LE with a byte-order mark.
//
//   <chart caption='个人资产管理器' m_dblInitMoney='...' m_dbZSY='...' m_zzc='...'>
//     <dataset INUM='0' IMINDATE='yyyymmdd'>
//       <set date=',<goods id>' value='<name>,<quantity>,<cost>,<base date>'/>
//
// A row is read as its two attribute values joined by "," and split at every
// ","; only rows of exactly six fields count (empty, goods id, name,
// quantity, cost, base date). There is at most one row per goods id.
//
// Failure: a missing book reads as empty. A book that cannot be loaded
// (unreadable, not well-formed, not convertible to GBK) also reads as empty;
// the writers that only change an existing book (RemovePositionRow,
// UpdateTotals) then leave the file alone, while PutPositionRow and UpdateCash
// start from an empty document as they do for a missing book. A save replaces
// the file through a temporary name, so a reader on another thread sees the
// old or the new book; every failed save is posted to the log console.
//
// Threads: main thread only (the return-curve worker reads the file through
// CKSVar::LoadAssetChart, never through this object). No lock: the file is
// replaced atomically and this object holds no state besides its path.

#include <cstdint>
#include <string>

#include "platform/AnsiString.h"

class CGlobalVar;
class CKSVar;
class CStockXml;

class CAssetBook {
public:
    // path: the book's file (GBK). ksvar keeps the book's start date in
    // m_nMinDate; model answers the trading date and the last and previous
    // close texts of the held goods. Both outlive this object.
    CAssetBook(std::string path, CKSVar& ksvar, const CGlobalVar& model);
    CAssetBook(const CAssetBook&) = delete;
    CAssetBook& operator=(const CAssetBook&) = delete;

    // The program's book: data/grzcglq.xml under the program folder.
    static std::string DefaultPath();

    // When no book exists, writes a new one: caption, m_dblInitMoney and
    // m_zzc = initial, m_dbZSY "0", INUM "0", IMINDATE "", no rows. True
    // only when that book was written; false when a book exists already or
    // the save failed (logged).
    bool CreateAssetBook(const AnsiString& initial);

    // Writes the row of goodsId (replacing its old one) with name, quantity,
    // cost and the base date: date, or the model's trading date when
    // adjusted. Sets caption and INUM, and IMINDATE when startDate is not
    // empty. Starts from an empty document when there is no readable book.
    // False only when the save failed (logged).
    bool PutPositionRow(const AnsiString& date, const AnsiString& startDate, const AnsiString& goodsId,
        const AnsiString& name, const AnsiString& quantity, const AnsiString& cost, bool adjusted);

    // Removes the rows whose key is key ("," + goods id). Nothing when there
    // is no readable book. False only when the save failed (logged).
    bool RemovePositionRow(const AnsiString& key);

    // Moves the cash m_zzc by one trade: kind 'S' adds saleQuantity ×
    // salePrice, any other kind takes quantity × price away. Written as
    // "%.f"; a result that is not at least 0.000001 is written as "0.00".
    // False only when the save failed (logged).
    bool UpdateCash(char kind, uint32_t quantity, double price, double salePrice, uint32_t saleQuantity);

    // Rewrites the three money attributes of an existing, readable book:
    // m_dbZSY the floating profit of the rows at the model's last prices
    // ("%.2f"), m_zzc the cash plus cashChange ("" counts "0.00"; "%.2f"),
    // m_dblInitMoney the initial text when it sorts above "0.001" byte by
    // byte, else the old value. False only when the save failed (logged).
    bool UpdateTotals(const AnsiString& cashChange, const AnsiString& initial);

    // Returns the total cost of the rows (quantity × cost). marketValue
    // gains quantity × last price per row (the previous close where there is
    // no last price); initial and cash receive the book's values. With no
    // book the outputs are left alone and the result is 0; an unreadable
    // book gives 0 for all.
    long double ReadTotals(double& marketValue, double& initial, double& cash) const;

    // Keeps the earliest trade date in ksvar.m_nMinDate. "" returns the
    // kept date as text; a date not before a kept non-zero date returns the
    // kept date; otherwise the date is kept and returned as given.
    AnsiString UpdateStartDate(const AnsiString& date);

    // Loads the book into book (which should be empty). False, book left
    // empty, when there is no book or it cannot be loaded.
    bool Load(CStockXml& book) const;

    const std::string AssetBookPath;

private:
    bool Exists() const;

    CKSVar& m_KSVar;
    const CGlobalVar& m_Model;
};
