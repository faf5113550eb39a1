#!/usr/bin/python3
# Used by scripts/check-csv-roundtrip: opens the card CSV in LibreOffice
# Calc (through a running soffice listening on the pipe PIPE) with every
# column as text, writes a new text into the column COLUMN of five rows
# spread over the sheet, sorts the rows below the header by the column
# SORTBY, and saves the sheet as CSV again. Prints the record numbers (the
# 番号 cells) of the rows it changed, one a line.
#   calc-edit.py PIPE IN.csv OUT.csv CHARSET COLUMN SORTBY
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.table import TableSortField


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(600):
        try:
            return resolver.resolve(
                "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.1)
    sys.exit("calc-edit.py: soffice did not answer on the pipe " + pipe)


def main():
    pipe, src, out, charset, column, sortby = sys.argv[1:7]
    ctx = connect(pipe)
    desktop = ctx.ServiceManager.createInstanceWithContext(
        "com.sun.star.frame.Desktop", ctx)
    types = "/".join("%d/2" % n for n in range(1, 39))
    options = "44,34,%s,1,%s" % (charset, types)
    doc = desktop.loadComponentFromURL(
        uno.systemPathToFileUrl(src), "_blank", 0,
        (prop("FilterName", "Text - txt - csv (StarCalc)"),
         prop("FilterOptions", options), prop("Hidden", True)))
    sheet = doc.Sheets.getByIndex(0)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    last_row = cursor.RangeAddress.EndRow
    last_col = cursor.RangeAddress.EndColumn
    header = [sheet.getCellByPosition(c, 0).getString() for c in range(last_col + 1)]
    edit_col = header.index(column)
    sort_col = header.index(sortby)
    number_col = header.index("番号")

    rows = [1 + (last_row - 1) * k // 4 for k in range(5)]
    for r in rows:
        number = sheet.getCellByPosition(number_col, r).getString()
        sheet.getCellByPosition(edit_col, r).setString("Calc で書き換えた " + number)
        print(number)

    data = sheet.getCellRangeByPosition(0, 1, last_col, last_row)
    field = TableSortField()
    field.Field = sort_col
    field.IsAscending = True
    descriptor = list(data.createSortDescriptor())
    for i, p in enumerate(descriptor):
        if p.Name == "SortFields":
            descriptor[i] = prop("SortFields", uno.Any(
                "[]com.sun.star.table.TableSortField", (field,)))
        elif p.Name == "ContainsHeader":
            descriptor[i] = prop("ContainsHeader", False)
    uno.invoke(data, "sort", (tuple(descriptor),))

    doc.storeToURL(uno.systemPathToFileUrl(out),
                   (prop("FilterName", "Text - txt - csv (StarCalc)"),
                    prop("FilterOptions", "44,34,%s,1" % charset)))
    doc.close(True)
    try:
        desktop.terminate()
    except Exception:
        pass  # soffice ends and takes the bridge with it


main()
