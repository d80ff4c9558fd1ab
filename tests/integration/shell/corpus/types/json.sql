select '{"a": 1, "b": [true, null]}'::json as j, '{"a": 1, "b": [true, null]}'::jsonb as jb;
select jsonb_pretty('{"name": "pen", "tags": ["a", "b"]}') as pretty;
select json_build_object('id', id, 'name', name) as row from shop.items order by id;
select '"text"'::jsonb ->> 0 as scalar, '[1,2]'::jsonb -> 1 as second;
