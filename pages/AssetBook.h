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
// UpdateTotals) then leave the file alone and answer false, as for a failed
// save, while PutPositionRow and UpdateCash start from an empty document as
// they do for a missing book. A save replaces the file through a temporary
// name, so a reader on another thread sees the old or the new book; every
// failed save is posted to the log console.
//
// One command, one write: the asset manager makes all the changes of a
// command (row, cash, totals) in a copy of the book in memory (Open and the
// overloads that take the copy) and writes them with Commit, after the
// command's step in the trade store. Between the two, a journal beside the
// book (the book's name + ".journal": the new book and the store step) lets
// the next start finish a command that a killed program left half done
// (RecoverAssetBook).
//
// Reading: the readers that only look (ReadTotals, View) parse the file once
// per version of it and keep what they need while its stamp (size,
// modification time, inode, device) stays the same, since every quote push
// asks for the totals twice. A change by another writer gives
// another stamp and is read again; every save through this object drops the
// kept copy first, so that none of its own writes is missed.
//
// Threads: main thread only (the return-curve worker reads the file through
// CKSVar::LoadAssetChart, never through this object). No lock: the file is
// replaced atomically and the kept copy is touched on the main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/AnsiString.h"
#include "platform/Files.h"

class CGlobalVar;
class CKSVar;
class CStockXml;
class zxginfo;

// What a command changes in the trade store before its book change.
struct TBookStoreStep {
    enum TKind { kNone, kTrade, kDeleteStock };
    TKind kind = kNone;
    AnsiString code;   // goods id text (kTrade, kDeleteStock)
    double price = 0;  // kTrade: zxginfo::AddTrade's arguments
    int32_t shares = 0;
    AnsiString date;
    AnsiString remark;
    int32_t tradeKind = 0;

    // A buy (or, with remark "S" and tradeKind 1, a sale) of shares at price
    // on date, in zxginfo::AddTrade's terms.
    static TBookStoreStep Trade(const AnsiString& code, double price, int32_t shares, const AnsiString& date,
        const AnsiString& remark = AnsiString(), int32_t tradeKind = 0)
    {
        return {kTrade, code, price, shares, date, remark, tradeKind};
    }
    // Every record of the stock out of the store.
    static TBookStoreStep DeleteStock(const AnsiString& code)
    {
        TBookStoreStep step;
        step.kind = kDeleteStock;
        step.code = code;
        return step;
    }
};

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
    // book gives 0 for all. A row whose goods id is in known is valued at
    // the price given there (read by the caller as this would read it), and
    // its goods' lock is not taken again.
    using TKnownPrices = std::map<uint32_t, AnsiString>;
    long double ReadTotals(
        double& marketValue, double& initial, double& cash, const TKnownPrices* known = nullptr) const;

    // Keeps the earliest trade date in ksvar.m_nMinDate. The kept date is
    // the book's IMINDATE (ksvar's value while there is no readable book).
    // "" returns the kept date as text; a date not before a kept non-zero
    // date returns the kept date; otherwise the date is kept and returned as
    // given.
    AnsiString UpdateStartDate(const AnsiString& date);

    // ---- one command's changes in a copy, written once ----

    enum TOpened { kBookMissing, kBookLoaded, kBookUnreadable };
    // Loads the book into next (which should be empty) for a command's
    // changes. kBookMissing and kBookUnreadable leave next empty; a command
    // must not go on with an unreadable book, whose data it would replace.
    TOpened Open(CStockXml& next) const;
    // The new book of CreateAssetBook, made in next (which should be empty).
    void CreateAssetBook(CStockXml& next, const AnsiString& initial) const;
    // The changes of the members above of the same names, made in next only
    // (next loaded, or empty for a missing book).
    void PutPositionRow(CStockXml& next, const AnsiString& date, const AnsiString& startDate, const AnsiString& goodsId,
        const AnsiString& name, const AnsiString& quantity, const AnsiString& cost, bool adjusted) const;
    void RemovePositionRow(CStockXml& next, const AnsiString& key) const;
    void UpdateCash(
        CStockXml& next, char kind, uint32_t quantity, double price, double salePrice, uint32_t saleQuantity) const;
    void UpdateTotals(CStockXml& next, const AnsiString& cashChange, const AnsiString& initial) const;
    // UpdateStartDate with the kept date taken from next, the book about to
    // be written.
    AnsiString UpdateStartDate(CStockXml& next, const AnsiString& date);

    // Writes a command: step in store first, then next as the book in one
    // replacement. With a store step the journal is written before the step
    // and removed after the book. Returns false, after the log notice, when
    // the journal or the book could not be written: a trade the step stored
    // is then taken back out of the store (a deletion of a stock's records
    // stays done), and the book is as it was. Exceptions of the store reach
    // the caller, with the journal removed. store may be null for kNone.
    bool Commit(CStockXml& next, const TBookStoreStep& step, zxginfo* store);

    // The journal of this book's path.
    std::string JournalPath() const { return AssetBookPath + ".journal"; }

    // Loads the book into book (which should be empty). False, book left
    // empty, when there is no book or it cannot be loaded.
    bool Load(CStockXml& book) const;

    // What the readers of the book use, as the file holds it.
    struct TBookView {
        std::string initial;            // m_dblInitMoney
        std::string cash;               // m_zzc
        std::string startDate;          // IMINDATE
        std::vector<std::string> rows;  // each row's two values joined by ","
    };
    // The book as the file holds it now: null when there is no book or it
    // cannot be loaded. Owned by this object; valid until the next call on
    // it (a handler run inside a page read may save the book: copy what is
    // needed across one).
    const TBookView* View() const;
    // A number that moves whenever what View() answers may have moved: the
    // book read again (another writer's change), dropped or saved through
    // this object. Checks the file as View() does.
    uint64_t ViewVersion() const
    {
        View();
        return m_KeptVersion;
    }

    const std::string AssetBookPath;

private:
    bool Exists() const;
    // Saves book as this object's file, dropping the kept copy first.
    bool Save(CStockXml& book);
    AnsiString StartDateFrom(uint32_t kept, const AnsiString& date);

    CKSVar& m_KSVar;
    const CGlobalVar& m_Model;
    // The last version read, and the stamp of the file it was read from.
    mutable std::unique_ptr<TBookView> m_Kept;
    mutable TFileStamp m_KeptStamp;
    mutable uint64_t m_KeptVersion = 0;
};

// At start, before anything reads the book: when the journal of the book at
// bookPath exists, the command it records is finished: its store step done
// when the store does not hold it yet (a trade the store does not hold yet is
// added; a deletion is run again), then the book written from the journal,
// then the journal removed. Returns the log text of what was done ("" when
// there was no journal); the text is also posted to the log console. A
// journal that cannot be read is removed and said so. Main thread.
std::string RecoverAssetBook(const std::string& bookPath, zxginfo& store);

// For tests: hook, when not null, runs in Commit just before each of its
// writes with the write's number (1 the journal, 2 the store step, 3 the
// book, 4 the journal's removal; a command without a store step has only 3),
// so that a test program can kill itself there. Set it while no command runs.
void SetBookWriteHookForTests(void (*hook)(int write));
