"""Writes the import benchmark's CSV file (about 1 MiB, 20,000 rows) and the SQL scripts that run
the import's statements directly: insert.sql for a first import (new tasks and completions) and
update.sql for importing the same file again (every row an update).

usage: import_gen.py OUTDIR FIRST_NEW_TASK_ID
Half of the (title, type) pairs are tasks the benchmark seeded (Task 1 to Task 1000 with their
seeded type), half are new; each pair gets ten months, 2025-03 to 2025-12.
"""
import sys

TYPES = ["payment", "subscription", "bill", "reminder"]  # seeded type of Task i is TYPES[i % 4]


def pairs():
    for i in range(1, 1001):
        yield f"Task {i}", TYPES[i % 4], i
    for i in range(1, 1001):
        yield f"Imported task {i:05d}", TYPES[i % 4], None


def main():
    out, next_id = sys.argv[1], int(sys.argv[2])
    months = [f"2025-{m:02d}" for m in range(3, 13)]
    csv = ["Title,Type,Month,Status,Amount,Has Receipt\n"]
    insert = ["BEGIN;\n"]
    update = ["BEGIN;\n"]
    for title, kind, seeded_id in pairs():
        task_id = seeded_id
        lookup = (f"SELECT id FROM tasks WHERE user_id = 1 AND title = '{title}' "
                  f"AND type = '{kind}';\n")
        insert.append(lookup)
        update.append(lookup)
        if task_id is None:
            task_id, next_id = next_id, next_id + 1
            insert.append("INSERT INTO tasks (title, description, type, metadata, user_id, "
                          f"interval) VALUES ('{title}', '', '{kind}', '{{}}', 1, 1);\n")
        for n, month in enumerate(months):
            status = "skipped" if n % 5 == 4 else "completed"
            amount = "" if status == "skipped" else f"{100 + n}.50"
            csv.append(f"{title},{kind},{month},{status},{amount},no\n")
            count = (f"SELECT COUNT(*) FROM completions WHERE task_id = {task_id} "
                     f"AND month = '{month}';\n")
            skipped = 1 if status == "skipped" else 0
            at = "" if skipped else "2025-03-01T12:00:00Z"
            insert.append(count)
            insert.append("INSERT INTO completions (task_id, month, amount, skipped, completed_at) "
                          f"VALUES ({task_id}, '{month}', '{amount}', {skipped}, '{at}');\n")
            update.append(count)
            update.append(f"UPDATE completions SET amount = '{amount}', skipped = {skipped} "
                          f"WHERE task_id = {task_id} AND month = '{month}';\n")
    insert.append("COMMIT;\n")
    update.append("COMMIT;\n")
    for name, lines in (("import.csv", csv), ("insert.sql", insert), ("update.sql", update)):
        with open(f"{out}/{name}", "w") as f:
            f.writelines(lines)


main()
